/*
 * Rebuilds a URL with extra query items and hands URLs to the system for opening. Both functions
 * are stateless and report failure through their result.
 */
#include "links/Source/URLMediaTransporter.hpp"

#include "platform/foundation/URLComponents.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"

namespace links {

using platform::foundation::URL;
using platform::foundation::URLComponents;
using platform::foundation::URLQueryItem;
using platform::uikit::ApplicationURLOpening;

std::optional<URL> ovl_urlByAppendingQueryParameters(const URL& url, const platform::foundation::Dictionary& parameters) {
    URLComponents components(url);
    // Existing items stay, even under a name about to be added; OVLMediaTransporterLink lets the
    // last one win, so the appended value counts.
    auto items = components.queryItems().value_or(std::vector<URLQueryItem>{});
    for (const auto& [name, value] : parameters) {
        if (auto text = value.asString()) {
            items.push_back({name, *text});
        } else if (auto link = value.asURL()) {
            items.push_back({name, link->absoluteString()});
        }
    }
    components.setQueryItems(items);
    return components.url();
}

bool ovl_open(const URL& url) {
    if (!ApplicationURLOpening::canOpenURL(url)) return false;
    if (ApplicationURLOpening::isOperatingSystemAtLeastVersion({10, 0, 0})) {
        ApplicationURLOpening::openURL(url, {}, nullptr);
    } else {
        ApplicationURLOpening::openURL(url);
    }
    // True means the system said it could open the URL; the outcome of the opening itself is not
    // observed.
    return true;
}

}  // namespace links
