#pragma once
// The app delegate's push-registration selectors and the argument types their
// implementations take: `imp<void, UIApplication*, const foundation::Data&>` for the token,
// `imp<void, UIApplication*, const foundation::Error&>` for the error.
#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/objc/Implementation.hpp"

namespace platform::uikit {

class UIApplication;

inline constexpr const char* kDidRegisterForRemoteNotificationsSelector =
    "application:didRegisterForRemoteNotificationsWithDeviceToken:";
inline constexpr const char* kDidFailToRegisterForRemoteNotificationsSelector =
    "application:didFailToRegisterForRemoteNotificationsWithError:";

using DidRegisterForRemoteNotificationsFunction = objc::MethodFunction<void, UIApplication*, const foundation::Data&>;
using DidFailToRegisterForRemoteNotificationsFunction = objc::MethodFunction<void, UIApplication*, const foundation::Error&>;

}  // namespace platform::uikit
