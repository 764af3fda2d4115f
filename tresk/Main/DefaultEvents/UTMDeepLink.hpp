#pragma once
// The campaign parameters of a deep link. Names match exactly and case-sensitively; a later
// item with the same name replaces an earlier one, also when it has no value.
#include <optional>
#include <string>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

struct UTMDeepLink {
    static constexpr const char* sourceKey = "utm_source";
    static constexpr const char* campaignKey = "utm_campaign";
    static constexpr const char* mediumKey = "utm_medium";
    static constexpr const char* componentKey = "utm_component";
    static constexpr const char* termKey = "utm_term";

    std::optional<std::string> utmSource;
    std::optional<std::string> utmCampaign;
    std::optional<std::string> utmMedium;
    std::optional<std::string> utmComponent;
    std::optional<std::string> utmTerm;

    /// None when the URL cannot be split into components or has no query at all.
    static std::optional<UTMDeepLink> make(const platform::foundation::URL& url);
    /// Parameter name to value, for the fields that have one.
    platform::foundation::Dictionary toDictionary() const;
};

}  // namespace tresk
