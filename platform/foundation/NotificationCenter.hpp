#pragma once
// Named notifications. `post` calls the observers on the poster's thread, or submits to the
// queue an observer named. An observer lives as long as its token: once the token is dropped or
// removed, no later post reaches the observer. A post already delivering on another thread is
// not waited for (its call may still begin), as with the platform: blocks capture weakly.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Value.hpp"

namespace platform::foundation {

struct Notification {
    std::string name;
    const void* object = nullptr;  ///< identity of the sender, compared, never dereferenced
    Dictionary userInfo;
};

class NotificationCenter;

class ObserverToken {
public:
    ~ObserverToken();
    struct Registration;
    explicit ObserverToken(std::shared_ptr<Registration> r, std::weak_ptr<NotificationCenter> c)
        : registration_(std::move(r)), center_(std::move(c)) {}
    void invalidate();

private:
    std::shared_ptr<Registration> registration_;
    std::weak_ptr<NotificationCenter> center_;
};
using ObserverRef = std::shared_ptr<ObserverToken>;

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Block = std::function<void(const Notification&)>;

    static std::shared_ptr<NotificationCenter> defaultCenter();

    /// `name` empty observes every name; `object` nullptr observes every sender; `queue` nullptr
    /// runs the block on the posting thread.
    [[nodiscard]] ObserverRef addObserver(std::string name, const void* object, dispatch::QueueRef queue, Block block);
    void removeObserver(const ObserverRef& token);
    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, Dictionary userInfo = {});

    std::size_t observerCount();

private:
    friend class ObserverToken;
    void remove(const ObserverToken::Registration* registration);

    std::mutex mutex_;
    std::vector<std::shared_ptr<ObserverToken::Registration>> registrations_;
};

struct ObserverToken::Registration {
    std::string name;
    const void* object;
    dispatch::QueueRef queue;
    NotificationCenter::Block block;
    std::atomic<bool> active{true};
};

}  // namespace platform::foundation
