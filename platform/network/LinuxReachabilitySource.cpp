/*
 * Answers reachability queries by dumping the kernel's IPv4 routes and links over one netlink
 * socket, and watches for changes on a second one. The sockets and a wake-up eventfd live in a
 * Channel shared by the source and its watcher thread. A query collects default routes and links,
 * then flagsFor picks the best usable route and turns it into flags. The watcher never interprets
 * the messages it receives: it drains them and calls notifyChange, and whoever handles that reads
 * the state afresh.
 */
#include "platform/network/LinuxReachabilitySource.hpp"

#include <fcntl.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace platform::network {
namespace {

// Groups are the multicast groups to join; with 0 the socket gets no broadcast notifications, only
// replies to its own requests.
int openRoutingSocket(std::uint32_t groups) {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Queries and notifications use separate sockets, so a change message can't land in the middle of
// a dump. Descriptors start at -1, which lets the destructor clean up a channel that was only
// partly opened.
struct LinuxReachabilitySource::Channel {
    int query = -1;
    int events = -1;
    int wake = -1;
    std::mutex queryMutex;
    std::uint32_t sequence = 0;  // guarded by queryMutex

    bool ok() const { return query >= 0 && events >= 0 && wake >= 0; }
    ~Channel() {
        for (int fd : {query, events, wake})
            if (fd >= 0) ::close(fd);
    }
};

namespace {

// Failed opens are not reported here; they leave a negative descriptor that fromChannel detects
// through ok().
std::shared_ptr<LinuxReachabilitySource::Channel> openChannel() {
    auto c = std::make_shared<LinuxReachabilitySource::Channel>();
    c->query = openRoutingSocket(0);
    c->events = openRoutingSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE);
    c->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return c;
}

std::shared_ptr<LinuxReachabilitySource> fromChannel(std::shared_ptr<LinuxReachabilitySource::Channel> c) {
    if (!c || !c->ok()) return nullptr;
    return std::make_shared<LinuxReachabilitySource>(std::move(c));
}

/// Sends one dump request and hands each reply message to `each`; false on a socket error or an
/// error reply.
template <typename Payload, typename Each>
bool dump(int fd, std::uint16_t type, const Payload& payload, std::uint32_t sequence, Each&& each) {
    struct {
        nlmsghdr header;
        Payload payload;
    } request{};
    // NLMSG_LENGTH counts the aligned header plus the payload, without trailing padding.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Payload));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.payload = payload;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;

    std::vector<char> buffer(32768);
    // A dump arrives as several datagrams, each with several messages, so reading goes on until
    // NLMSG_DONE. The socket is blocking and the caller holds queryMutex meanwhile, so other
    // queries wait.
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        int remaining = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_seq != sequence) continue;  // a late reply to an earlier, failed request
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            each(h);
        }
        if (n == 0) return false;
    }
}

// Keeps unicast IPv4 default routes (destination length 0) of the main table and appends one entry
// per next hop. A route without a priority attribute counts as metric 0, the most preferred.
void readRoute(nlmsghdr* h, std::vector<LinuxReachabilitySource::DefaultRoute>& routes) {
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(h));
    if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
    // The header field has only 8 bits; RTA_TABLE carries the full table number and replaces it.
    // The table is therefore tested after the attributes are read.
    std::uint32_t table = route->rtm_table;
    std::uint32_t metric = 0;
    int interfaceIndex = 0;
    bool linkDown = (route->rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)) != 0;
    std::vector<LinuxReachabilitySource::DefaultRoute> hops;
    int length = static_cast<int>(RTM_PAYLOAD(h));
    for (auto* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
            std::memcpy(&table, RTA_DATA(a), sizeof table);
        } else if (a->rta_type == RTA_PRIORITY && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
            std::memcpy(&metric, RTA_DATA(a), sizeof metric);
        } else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
            std::memcpy(&interfaceIndex, RTA_DATA(a), sizeof interfaceIndex);
        } else if (a->rta_type == RTA_MULTIPATH) {
            auto* hop = static_cast<rtnexthop*>(RTA_DATA(a));
            int left = static_cast<int>(RTA_PAYLOAD(a));
            while (RTNH_OK(hop, left)) {
                bool down = (hop->rtnh_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)) != 0;
                hops.push_back({hop->rtnh_ifindex, 0, down});
                // The remaining length must be reduced before moving on, because it is taken from
                // the current hop's own length.
                left -= RTNH_ALIGN(hop->rtnh_len);
                hop = RTNH_NEXT(hop);
            }
        }
    }
    if (table != RT_TABLE_MAIN) return;
    // A single-path route names its interface in RTA_OIF, a multipath route in its hops. Index 0
    // means that no interface was given.
    if (interfaceIndex > 0) hops.push_back({interfaceIndex, 0, linkDown});
    // Metric and link state belong to the whole route and are filled in last, since the attributes
    // may come in any order. A dead route marks each of its hops down.
    for (auto& hop : hops) {
        hop.metric = metric;
        hop.linkDown = hop.linkDown || linkDown;
        routes.push_back(hop);
    }
}

void readLink(nlmsghdr* h, std::map<int, LinuxReachabilitySource::Link>& links) {
    if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(h));
    LinuxReachabilitySource::Link link;
    link.up = (info->ifi_flags & IFF_UP) != 0;
    link.running = (info->ifi_flags & IFF_RUNNING) != 0;
    link.type = info->ifi_type;
    int length = static_cast<int>(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_IFNAME) {
            const char* name = static_cast<const char*>(RTA_DATA(a));
            // The length is bounded by the attribute's payload, so a name without a terminator is
            // not read past its end.
            link.name.assign(name, ::strnlen(name, RTA_PAYLOAD(a)));
        }
    }
    links[info->ifi_index] = std::move(link);
}

}  // namespace

std::shared_ptr<LinuxReachabilitySource> LinuxReachabilitySource::make() { return fromChannel(openChannel()); }

std::shared_ptr<LinuxReachabilitySource> LinuxReachabilitySource::makeInNamespace(const std::string& path) {
    // A socket stays in the namespace it was made in, so a short-lived thread enters the
    // namespace, opens the sockets and ends; the rest of the process never moves.
    std::shared_ptr<Channel> channel;
    // setns moves only the calling thread. Joining before the channel is read makes the capture by
    // reference valid; if open or setns fails, the channel stays null and the result is nullptr.
    std::thread([&] {
        int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0) return;
        if (::setns(ns, CLONE_NEWNET) == 0) channel = openChannel();
        ::close(ns);
    }).join();
    return fromChannel(std::move(channel));
}

LinuxReachabilitySource::LinuxReachabilitySource(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

// The eventfd wakes the watcher from its endless poll. When the watcher itself drops the last
// reference, this runs on its thread, where a join would wait for itself; its own copy of the
// channel keeps the descriptors open until it leaves.
LinuxReachabilitySource::~LinuxReachabilitySource() {
    if (!watcher_.joinable()) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(channel_->wake, &one, sizeof one);
    if (watcher_.get_id() == std::this_thread::get_id()) {
        watcher_.detach();  // it ends by itself and closes the sockets
    } else {
        watcher_.join();
    }
}

// No value means that the kernel could not be read, which differs from 0, a successful reading
// without a usable route. Each dump takes a new sequence number, so leftovers of a failed one are
// ignored by the next.
std::optional<ReachabilityFlags> LinuxReachabilitySource::currentFlags() {
    std::vector<DefaultRoute> routes;
    std::map<int, Link> links;
    std::lock_guard lock(channel_->queryMutex);
    int fd = channel_->query;
    rtmsg routeRequest{};
    routeRequest.rtm_family = AF_INET;
    if (!dump(fd, RTM_GETROUTE, routeRequest, ++channel_->sequence, [&](nlmsghdr* h) { readRoute(h, routes); }))
        return std::nullopt;
    ifinfomsg linkRequest{};
    linkRequest.ifi_family = AF_UNSPEC;
    if (!dump(fd, RTM_GETLINK, linkRequest, ++channel_->sequence, [&](nlmsghdr* h) { readLink(h, links); }))
        return std::nullopt;
    return flagsFor(routes, links);
}

bool LinuxReachabilitySource::isCellular(const Link& link) {
    static constexpr std::array prefixes{"wwan", "rmnet", "ccmni", "qmimux", "pdp"};
    for (const char* prefix : prefixes) {
        if (link.name.rfind(prefix, 0) == 0) return true;
    }
    // Modems in raw-IP mode have no link-layer header at all.
    return link.type == ARPHRD_RAWIP;
}

// The lowest metric among usable routes wins, and the first one listed wins a tie. With metric 100
// on a link without carrier and metric 600 on a running "wwan0", the second is chosen and gives
// kReachable | kIsWWAN, 2 + 262144 = 262146.
ReachabilityFlags LinuxReachabilitySource::flagsFor(const std::vector<DefaultRoute>& routes, const std::map<int, Link>& links) {
    const DefaultRoute* best = nullptr;
    const Link* bestLink = nullptr;
    for (const auto& route : routes) {
        if (route.linkDown) continue;
        auto it = links.find(route.interfaceIndex);
        // The two dumps are taken one after the other, so a route may name a link that is missing
        // from the second; it is skipped.
        if (it == links.end() || !it->second.up || !it->second.running) continue;
        if (!best || route.metric < best->metric) {
            best = &route;
            bestLink = &it->second;
        }
    }
    if (!best) return 0;
    ReachabilityFlags flags = reachability::kReachable;
    if (isCellular(*bestLink)) flags |= reachability::kIsWWAN;
    return flags;
}

void LinuxReachabilitySource::startWatching() {
    // The thread holds the channel strongly but the source weakly, otherwise the source could
    // never be destroyed while watched. weak_from_this needs a source owned by a shared_ptr, as
    // the factories make it.
    watcher_ = std::thread([channel = channel_, weak = weak_from_this()] {
        std::vector<char> buffer(16384);
        for (;;) {
            std::array<pollfd, 2> fds{{{channel->events, POLLIN, 0}, {channel->wake, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the events so that a stop request wins over pending changes.
            if (fds[1].revents) return;
            if (!fds[0].revents) continue;
            // Read the whole burst (one link change brings several messages), then report once.
            for (;;) {
                // The socket itself is blocking; MSG_DONTWAIT lets the loop end once the queue is
                // empty.
                ssize_t n = ::recv(channel->events, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                break;  // drained (EAGAIN), or overrun (ENOBUFS): either way the state is re-read
            }
            // The strong reference lasts for one report. If it turns out to be the last, the
            // destructor runs here and the next poll sees the eventfd.
            auto self = weak.lock();
            if (!self) return;
            self->notifyChange();
        }
    });
}

}  // namespace platform::network
