/*
 * Runs links through the campaign parser and compares the resulting dictionaries, one table row
 * per link. The result tells a link without a query, which gives no value, from a query without
 * known parameters, which gives an empty dictionary. Percent escapes are decoded but a plus sign
 * stays a plus.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tresk/Main/DefaultEvents/UTMDeepLink.hpp"

using platform::foundation::Dictionary;
using platform::foundation::URL;
using tresk::UTMDeepLink;

TEST(UTMDeepLinkTest, QueryItemsBecomeCampaignParameters) {
    struct Case {
        const char* url;
        std::optional<Dictionary> expected;  // none: the link gives no value
    };
    const Case cases[] = {
        {"myapp://open?utm_source=news&utm_campaign=spring&utm_medium=mail&utm_component=hero&utm_term=shoes",
         Dictionary{{"utm_source", "news"}, {"utm_campaign", "spring"}, {"utm_medium", "mail"}, {"utm_component", "hero"},
                    {"utm_term", "shoes"}}},
        {"myapp://open?utm_source=a&utm_source=b", Dictionary{{"utm_source", "b"}}},  // the later one wins
        {"myapp://open?utm_source=a&utm_source", Dictionary{}},                      // ... also without "="
        {"myapp://open?utm_source=", Dictionary{{"utm_source", ""}}},                 // empty is a value
        {"myapp://open?UTM_SOURCE=a&Utm_Term=b&other=c", Dictionary{}},               // names are case-sensitive
        {"myapp://open?utm_campaign=spring%20sale&x", Dictionary{{"utm_campaign", "spring sale"}}},
        {"myapp://open?", Dictionary{}},  // an empty query
        {"myapp://open", std::nullopt},   // no query at all
        {"https://example.com/path?utm_term=a+b", Dictionary{{"utm_term", "a+b"}}},
    };
    for (const auto& c : cases) {
        auto url = URL::fromString(c.url);
        // Stops at a link that doesn't parse, before the pointer-like access below.
        ASSERT_TRUE(url) << c.url;
        auto link = UTMDeepLink::make(*url);
        // Both sides must agree on having a value, which also makes reading `*c.expected` valid
        // inside the `if`.
        ASSERT_EQ(link.has_value(), c.expected.has_value()) << c.url;
        if (link) {
            // Wrapped in `Value` so that the dictionaries are compared through that type's
            // equality.
            EXPECT_EQ(platform::foundation::Value(link->toDictionary()), platform::foundation::Value(*c.expected)) << c.url;
        }
    }
}
