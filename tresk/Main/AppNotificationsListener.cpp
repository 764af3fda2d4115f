/*
 * Routes notifications to the handlers registered under their name, according to the current
 * state: active runs them at once on the delivering thread, postponed stores them as closures,
 * paused drops them. Subscriptions and direct calls meet in Core::handle, and one lock guards the
 * state, the handlers and the stored closures. Stored closures are released either on a chosen
 * queue, which leaves the state alone, or on the main queue, followed by the switch to active.
 */
#include "tresk/Main/AppNotificationsListener.hpp"

#include <mutex>

namespace tresk {

using platform::foundation::Notification;

AppNotificationsListener::AppNotificationsListener(std::shared_ptr<platform::foundation::NotificationCenter> notifier)
    : notifier_(std::move(notifier)), core_(std::make_shared<Core>()) {}

AppNotificationsListeningState AppNotificationsListener::state() const {
    std::lock_guard guard(core_->lock);
    return core_->state;
}

void AppNotificationsListener::setState(AppNotificationsListeningState state) {
    std::lock_guard guard(core_->lock);
    core_->state = state;
}

// An empty handler is ignored. Without a notification centre the handler is still stored and can
// be reached through notificationHandler.
void AppNotificationsListener::registerObserverNotificationName(const std::string& name, AppNotificationHandler handler) {
    if (!handler) return;
    std::lock_guard guard(core_->lock);
    core_->observers[name].push_back(std::make_shared<AppNotificationHandler>(std::move(handler)));
    if (core_->subscriptions.count(name) || !notifier_) return;
    // One subscription per name, so that every handler of the name runs once per notification.
    std::weak_ptr<Core> weak = core_;
    // The block holds the core weakly: the core owns the subscription, so a strong reference could
    // keep both alive in a cycle.
    core_->subscriptions[name] = notifier_->addObserver(name, nullptr, nullptr, [weak](const Notification& n) {
        if (auto core = weak.lock()) core->handle(n);
    });
}

void AppNotificationsListener::notificationHandler(const Notification& notification) { core_->handle(notification); }

void AppNotificationsListener::Core::handle(const Notification& notification) {
    std::vector<std::shared_ptr<AppNotificationHandler>> handlers;
    {
        std::lock_guard guard(lock);
        if (state == AppNotificationsListeningState::paused) return;
        auto it = observers.find(notification.name);
        if (it == observers.end()) return;
        if (state == AppNotificationsListeningState::postponed) {
            for (const auto& handler : it->second) {
                // The closure shares the handler and keeps its own notification, so it can run
                // after this delivery has returned.
                postponedHandlers.push_back([handler, notification] { (*handler)(notification); });
            }
            return;
        }
        // Copied so that the calls run unlocked; a handler may then register another one for the
        // same name without disturbing the loop.
        handlers = it->second;
    }
    for (const auto& handler : handlers) (*handler)(notification);
}

void AppNotificationsListener::callAllPostponedIn(platform::dispatch::QueueRef queue) {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard guard(core_->lock);
        taken.swap(core_->postponedHandlers);
        if (queue) {
            // Submitted under the lock, so a later release cannot overtake these on a serial queue.
            for (auto& closure : taken) queue->async(std::move(closure));
            return;
        }
    }
    // Without a queue the closures run here on the caller's thread, after the lock is released.
    for (auto& closure : taken) closure();
}

void AppNotificationsListener::callAllPostponedAndActivate() {
    std::weak_ptr<Core> weak = core_;
    platform::dispatch::DispatchQueue::main()->async([weak] {
        if (auto core = weak.lock()) core->drainAndActivate();
    });
}

// Runs in rounds: a notification arriving while a batch runs is still postponed, lands in the
// emptied list and is taken by the next round, after the older ones. A listener paused meanwhile
// stays paused once the list is empty.
void AppNotificationsListener::Core::drainAndActivate() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard guard(lock);
            if (postponedHandlers.empty()) {
                // Nothing held back any more: from here on notifications run at once. Checked
                // and switched under one lock, so none can slip in between.
                if (state == AppNotificationsListeningState::postponed) state = AppNotificationsListeningState::active;
                return;
            }
            batch.swap(postponedHandlers);
        }
        for (auto& closure : batch) closure();
    }
}

}  // namespace tresk
