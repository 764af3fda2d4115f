#include "tresk/DB/Defines/Defines.hpp"

#ifndef OV_ANALYTICS_HOST
#define OV_ANALYTICS_HOST "analytics.orvanta.invalid"
#endif
#ifndef OV_SETTINGS_HOST
#define OV_SETTINGS_HOST "settings.orvanta.invalid"
#endif

namespace tresk {

using platform::foundation::URL;

namespace {

// A host from the build settings that makes no URL falls back to the local machine.
URL endpoint(const char* host, const char* path) {
    if (auto url = URL::fromString(std::string("https://") + host + path)) return *url;
    return *URL::fromString(std::string("https://localhost") + path);
}

}  // namespace

URL Defines::getSettingsUrl() { return endpoint(OV_SETTINGS_HOST, "/api/settings"); }

URL Defines::getAnalyticUrl() { return endpoint(OV_ANALYTICS_HOST, "/"); }

URL Defines::getHttpReportsUrl() { return endpoint(OV_ANALYTICS_HOST, "/requests"); }

}  // namespace tresk
