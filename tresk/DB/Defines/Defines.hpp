#pragma once
// The library's published constants: the feature-switch keys the debug console writes and the
// built-in endpoints. The endpoint hosts are build settings (OV_ANALYTICS_HOST,
// OV_SETTINGS_HOST); hosts are configured per app, so no endpoint secret lives here.
#include <string>

#include "platform/foundation/URL.hpp"

namespace tresk {

class Defines {
public:
    static constexpr const char* kOVEnableAnalytics = "kEnableAnalytics";
    static constexpr const char* kOVEnableNetworkMonitoring = "kEnableNetworkMonitoring";
    static constexpr const char* kOVEnableAnalyticsDebugMode = "kEnableAnalyticsDebugMode";
    static constexpr const char* kOVEnableAttributesLogging = "kOVEnableAttributesLogging";
    static constexpr const char* kOVEnableRequestsDebug = "kEnableRequestsDebug";
    /// Switch keys read at creation that have no published name of their own.
    static constexpr const char* kEnableDirectSend = "enable_direct_send";
    static constexpr const char* kOVConsoleDebugLogging = "kOVConsoleDebugLogging";

    /// https, the settings host, "/api/settings".
    static platform::foundation::URL getSettingsUrl();
    /// https, the analytics host, "/".
    static platform::foundation::URL getAnalyticUrl();
    /// https, the analytics host, "/requests".
    static platform::foundation::URL getHttpReportsUrl();
};

}  // namespace tresk
