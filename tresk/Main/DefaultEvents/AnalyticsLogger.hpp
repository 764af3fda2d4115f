#pragma once
// The EventLogging of the library's own events: everything goes to the shared facade.
#include "tresk/Main/DefaultEvents/EventLogging.hpp"

namespace tresk {

class AnalyticsLogger final : public EventLogging {
public:
    void logEvent(const std::string& name) override;
    void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data) override;
    void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data,
                  EventOptions options) override;
    void logAttribute(const std::string& name, const platform::foundation::Value& value) override;
};

}  // namespace tresk
