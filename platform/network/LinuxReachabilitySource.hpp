#pragma once
// Reachability from the kernel's IPv4 routes and links, read over a routing netlink socket: a
// usable default route (in the main table, through a link that is up and running) means
// reachable; when the preferred one leaves through a cellular-looking link, over cellular. A
// thread of its own waits for the kernel's link and route messages and reports each batch.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/network/ReachabilitySource.hpp"

namespace platform::network {

class LinuxReachabilitySource final : public ReachabilitySource,
                                      public std::enable_shared_from_this<LinuxReachabilitySource> {
public:
    struct DefaultRoute {
        int interfaceIndex = 0;
        std::uint32_t metric = 0;
        bool linkDown = false;  ///< the kernel marks the next hop dead or its link without carrier
    };
    struct Link {
        std::string name;
        bool up = false;       ///< administratively up
        bool running = false;  ///< has carrier
        unsigned short type = 0;  ///< the link's hardware type
    };

    /// The calling process's network namespace; nullptr when no routing socket can be opened.
    static std::shared_ptr<LinuxReachabilitySource> make();
    /// The namespace that `path` names (such as /var/run/netns/NAME); nullptr when it cannot be
    /// entered.
    static std::shared_ptr<LinuxReachabilitySource> makeInNamespace(const std::string& path);

    ~LinuxReachabilitySource() override;

    std::optional<ReachabilityFlags> currentFlags() override;

    /// The flags that a set of default routes and links give.
    static ReachabilityFlags flagsFor(const std::vector<DefaultRoute>& routes, const std::map<int, Link>& links);
    /// Whether a link looks like a cellular modem's.
    static bool isCellular(const Link& link);

    struct Channel;
    explicit LinuxReachabilitySource(std::shared_ptr<Channel> channel);

private:
    void startWatching() override;

    // The sockets outlive the source while its watcher still runs: the source may be let go of
    // from a change handler, on the watcher's own thread.
    std::shared_ptr<Channel> channel_;
    std::thread watcher_;
};

}  // namespace platform::network
