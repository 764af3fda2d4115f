/*
 * Keeps a list of observer registrations and delivers each posted notification to those whose name
 * and sender match. Adding an observer returns a token that shares the registration with the
 * centre; invalidating or destroying the token clears the active flag and takes the registration
 * off the list. The centre's mutex guards only the list, and the atomic flag stops deliveries
 * already gathered by a post.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include "platform/foundation/ProcessShared.hpp"

#include <algorithm>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

// Work still running on other threads while the process exits posts to it.
ProcessShared<NotificationCenter>& defaultSlot() {
    static auto& slot = ProcessShared<NotificationCenter>::make([] { return std::make_shared<NotificationCenter>(); });
    return slot;
}

const testing::ResetHook resetDefault([] { defaultSlot().reset(); });

}  // namespace

ObserverToken::~ObserverToken() { invalidate(); }

void ObserverToken::invalidate() {
    if (!registration_) return;
    // The flag is cleared before the removal, so a post that has already copied this registration
    // skips it when its turn comes. Calling this twice is harmless: the second removal finds
    // nothing.
    registration_->active.store(false);
    if (auto center = center_.lock()) center->remove(registration_.get());
}

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() { return defaultSlot().get(); }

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
    // The token refers to the centre weakly, so a token that is kept does not keep the centre
    // alive. The centre must itself be owned by a shared_ptr for that reference to work.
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
    // Shared pointers are copied here, so a registration removed during delivery stays valid until
    // the loop ends.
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
        // An observer whose queue is the current one is called directly, before post returns.
        if (r->queue && !r->queue->isCurrent()) {
            // The notification is captured by copy, since post may return before the queue runs
            // the block; the flag is read again because the token may be dropped in between.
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
