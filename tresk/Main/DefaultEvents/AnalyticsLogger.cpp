#include "tresk/Main/DefaultEvents/AnalyticsLogger.hpp"

#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"

namespace tresk {

void AnalyticsLogger::logEvent(const std::string& name) { logEvent(name, std::nullopt, EventOptions::none()); }

void AnalyticsLogger::logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data) {
    logEvent(name, data, EventOptions::none());
}

void AnalyticsLogger::logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data,
                               EventOptions options) {
    OVAnalyticsInternals::asyncLogEvent(*OVAnalytics::shared(), name, data.value_or(platform::foundation::Dictionary{}), 0, options);
}

void AnalyticsLogger::logAttribute(const std::string& name, const platform::foundation::Value& value) {
    OVAnalyticsInternals::logAttribute(*OVAnalytics::shared(), name, value, OVAnalyticsAttributeType::overwrite);
}

}  // namespace tresk
