/*
 * Exposes the lifecycle listener to the object runtime. The runtime class carries one method,
 * which forwards to the listener's notificationHandler, so notifications arriving this way obey
 * the same active, postponed and paused states as subscribed ones.
 */
#include "tresk/Main/AppNotificationsListenerSelectors.hpp"

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"

namespace tresk {

using platform::foundation::Notification;

// The function-local static defines the class on the first call and returns the same pointer
// afterwards, so the load-time registration below and later bridge calls share one class.
platform::objc::Class* AppNotificationsListenerSelectors::runtimeClass() {
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "AppNotificationsListener", platform::objc::NSObject::classObject(),
        {platform::objc::bridgedMethod<AppNotificationsListener, void, Notification>(
            "notificationHandler:",
            [](AppNotificationsListener& listener, Notification notification) { listener.notificationHandler(notification); })});
    return cls;
}

std::shared_ptr<platform::objc::NSObject> AppNotificationsListenerSelectors::bridge(
    std::shared_ptr<AppNotificationsListener> listener) {
    return std::make_shared<platform::objc::BridgedObject<AppNotificationsListener>>(runtimeClass(), std::move(listener));
}

namespace {
// Registered when the library is loaded, so the class is there before any library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = AppNotificationsListenerSelectors::runtimeClass();
}  // namespace

}  // namespace tresk
