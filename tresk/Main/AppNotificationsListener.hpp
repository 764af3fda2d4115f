#pragma once
// The library's listener of application-lifecycle and library notifications. It subscribes to
// the centre once per name; handlers never run with the listener's lock held, so a handler may
// call back into the listener.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSLock.hpp"
#include "tresk/Main/Protocols/AppNotificationsListening.hpp"

namespace tresk {

class AppNotificationsListener final : public AppNotificationsListening {
public:
    explicit AppNotificationsListener(std::shared_ptr<platform::foundation::NotificationCenter> notifier);

    AppNotificationsListeningState state() const override;
    void setState(AppNotificationsListeningState state) override;
    void registerObserverNotificationName(const std::string& name, AppNotificationHandler handler) override;
    void notificationHandler(const platform::foundation::Notification& notification) override;
    void callAllPostponedIn(platform::dispatch::QueueRef queue) override;
    void callAllPostponedAndActivate() override;

private:
    // What the subscriptions reach: it outlives a listener that is let go of while a
    // notification is being delivered on another thread.
    struct Core {
        AppNotificationsListeningState state = AppNotificationsListeningState::active;
        std::map<std::string, std::vector<std::shared_ptr<AppNotificationHandler>>, std::less<>> observers;
        std::vector<std::function<void()>> postponedHandlers;
        std::map<std::string, platform::foundation::ObserverRef, std::less<>> subscriptions;
        mutable platform::foundation::NSLock lock;  // guards every field above

        void handle(const platform::foundation::Notification& notification);
        void drainAndActivate();
    };

    std::shared_ptr<platform::foundation::NotificationCenter> notifier_;
    std::shared_ptr<Core> core_;
};

}  // namespace tresk
