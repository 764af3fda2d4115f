/*
 * Turns a link's query into five optional campaign values, and those values back into a dictionary
 * keyed by the same parameter names, so whatever `make` reads comes out of `toDictionary` under
 * the name it arrived with.
 */
#include "tresk/Main/DefaultEvents/UTMDeepLink.hpp"

#include "platform/foundation/URLComponents.hpp"

namespace tresk {

std::optional<UTMDeepLink> UTMDeepLink::make(const platform::foundation::URL& url) {
    auto components = platform::foundation::URLComponents::fromString(url.absoluteString());
    if (!components) return std::nullopt;
    auto items = components->queryItems();
    if (!items) return std::nullopt;
    // A query with none of the five names still yields a link, with every field empty; its
    // dictionary is then empty too.
    UTMDeepLink link;
    for (const auto& item : *items) {
        if (item.name == sourceKey) link.utmSource = item.value;
        else if (item.name == campaignKey) link.utmCampaign = item.value;
        else if (item.name == mediumKey) link.utmMedium = item.value;
        else if (item.name == componentKey) link.utmComponent = item.value;
        else if (item.name == termKey) link.utmTerm = item.value;
    }
    return link;
}

platform::foundation::Dictionary UTMDeepLink::toDictionary() const {
    platform::foundation::Dictionary result;
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        // A field without a value adds no key at all.
        if (value) result[key] = *value;
    };
    put(sourceKey, utmSource);
    put(campaignKey, utmCampaign);
    put(mediumKey, utmMedium);
    put(componentKey, utmComponent);
    put(termKey, utmTerm);
    return result;
}

}  // namespace tresk
