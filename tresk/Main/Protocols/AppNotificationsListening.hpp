#pragma once
// Fans named notifications out to the handlers registered for each name, or holds them back
// (postponed) until released, or drops them (paused).
#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/NotificationCenter.hpp"

namespace tresk {

enum class AppNotificationsListeningState : int { active = 0, paused = 1, postponed = 2 };

/// None for raw values outside 0...2.
constexpr std::optional<AppNotificationsListeningState> appNotificationsListeningStateFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<AppNotificationsListeningState>(raw);
}

using AppNotificationHandler = std::function<void(const platform::foundation::Notification&)>;

/// Thread: any. Callback: none; handlers never run under its lock. Overlap: yes (locked).
class AppNotificationsListening {
public:
    virtual ~AppNotificationsListening() = default;

    virtual AppNotificationsListeningState state() const = 0;
    virtual void setState(AppNotificationsListeningState state) = 0;

    /// Adds a handler for a name; handlers of one name run in registration order.
    virtual void registerObserverNotificationName(const std::string& name, AppNotificationHandler handler) = 0;
    /// One delivered notification, from the centre.
    /// Thread: the posting thread. Callback: handlers inline, unless held back or paused. Overlap: yes.
    virtual void notificationHandler(const platform::foundation::Notification& notification) = 0;
    /// Hands the held-back handlers, in arrival order, to `queue` (nullptr: runs them here). The
    /// state stays as it is.
    /// Thread: any. Callback: later on `queue`, or inline without one. Overlap: yes (locked).
    virtual void callAllPostponedIn(platform::dispatch::QueueRef queue) = 0;
    /// On the main queue, runs the held-back handlers in arrival order, then those of any
    /// notification that arrives meanwhile, and switches to active once none is left: nothing
    /// is lost or reordered on the way from postponed to active.
    /// Thread: any. Callback: later, on the main queue, never inline. Overlap: yes.
    virtual void callAllPostponedAndActivate() = 0;
};

}  // namespace tresk
