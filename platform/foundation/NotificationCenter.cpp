#include "platform/foundation/NotificationCenter.hpp"

#include <algorithm>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

// Never destroyed: work still running on other threads while the process exits posts to it.
struct Default {
    std::mutex mutex;
    std::shared_ptr<NotificationCenter> center;
};
Default& defaultHolder() {
    static auto* d = new Default;
    return *d;
}

const testing::ResetHook resetDefault([] {
    std::shared_ptr<NotificationCenter> old;
    std::lock_guard lock(defaultHolder().mutex);
    old = std::move(defaultHolder().center);
});

}  // namespace

ObserverToken::~ObserverToken() { invalidate(); }

void ObserverToken::invalidate() {
    if (!registration_) return;
    registration_->active.store(false);
    if (auto center = center_.lock()) center->remove(registration_.get());
}

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
    auto& d = defaultHolder();
    std::lock_guard lock(d.mutex);
    if (!d.center) d.center = std::make_shared<NotificationCenter>();
    return d.center;
}

ObserverRef NotificationCenter::addObserver(std::string name, const void* object, dispatch::QueueRef queue, Block block) {
    auto registration = std::make_shared<ObserverToken::Registration>();
    registration->name = std::move(name);
    registration->object = object;
    registration->queue = std::move(queue);
    registration->block = std::move(block);
    {
        std::lock_guard lock(mutex_);
        registrations_.push_back(registration);
    }
    return std::make_shared<ObserverToken>(registration, weak_from_this());
}

void NotificationCenter::removeObserver(const ObserverRef& token) {
    if (token) token->invalidate();
}

void NotificationCenter::remove(const ObserverToken::Registration* registration) {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const auto& r) { return r.get() == registration; });
}

void NotificationCenter::post(std::string name, const void* object, Dictionary userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<ObserverToken::Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (!r->name.empty() && r->name != notification.name) continue;
            if (r->object && r->object != notification.object) continue;
            matching.push_back(r);
        }
    }
    // Observers run without the centre's lock, so they may add or remove observers.
    for (const auto& r : matching) {
        if (!r->active.load()) continue;
        if (r->queue && !r->queue->isCurrent()) {
            r->queue->async([r, notification] {
                if (r->active.load()) r->block(notification);
            });
        } else {
            r->block(notification);
        }
    }
}

std::size_t NotificationCenter::observerCount() {
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

}  // namespace platform::foundation
