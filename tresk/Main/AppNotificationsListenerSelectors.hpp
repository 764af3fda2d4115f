#pragma once
// The lifecycle listener as the object runtime sees it: an object of the runtime class
// "AppNotificationsListener" whose "notificationHandler:" hands a notification to the listener.
#include <memory>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"
#include "tresk/Main/AppNotificationsListener.hpp"

namespace tresk {

class AppNotificationsListenerSelectors {
public:
    static platform::objc::Class* runtimeClass();
    static std::shared_ptr<platform::objc::NSObject> bridge(std::shared_ptr<AppNotificationsListener> listener);
};

}  // namespace tresk
