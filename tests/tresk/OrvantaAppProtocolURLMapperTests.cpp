/*
 * Checks how a request is rewritten on its way out: hosts under the configured domains get a new
 * User-Agent and a ray_id header, and in the China region the main domain's text in the URL gives
 * way to the Chinese domain. Each case sets the current locale, builds a request with a known
 * User-Agent, passes it to mapCustomRequest and compares the URL and headers that come back. The
 * two effects are independent: a URL can change without the request being stamped, and the
 * reverse.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/foundation/Locale.hpp"
#include "platform/foundation/URL.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/CustomHTTPProtocol/OrvantaAppProtocolURLMapper.hpp"

namespace {

using platform::foundation::URL;
using platform::network::URLRequest;
using tresk::OrvantaAppProtocolURLMapper;

class MapperTest : public ovtest::PlatformFixture {
protected:
    URLRequest map(const std::string& url, const std::string& locale = "en_US") { return mapWith(mapper, url, locale); }
    // Takes the mapper as an argument so that a mapper with differently spelled domains goes
    // through the same steps. The locale isn't handed to the mapper, so it has to be set before
    // the mapping, and on every call, or a case would run in the region of the one before it.
    static URLRequest mapWith(OrvantaAppProtocolURLMapper& with, const std::string& url, const std::string& locale) {
        platform::foundation::Locale::setCurrent(locale);
        URLRequest request(URL::fromString(url));
        // A known starting value: an unstamped request must still carry it, which tells a header
        // left alone from one removed.
        request.setValue(std::string("HostApp/1.0"), "User-Agent");
        return with.mapCustomRequest(request);
    }
    // The order counts: in China the text of the first domain is replaced by the second. All three
    // are matched for stamping.
    OrvantaAppProtocolURLMapper mapper{{"maker.test", "maker-cn.test", "maker-apps.test"}};
};

TEST_F(MapperTest, OnlyTheMakersDomainsAndNamesUnderThemAreStamped) {
    struct Case {
        const char* url;
        bool stamped;
    };
    // A host matches when it equals a domain or ends in a dot plus the domain. So api.maker.test
    // matches, evilmaker.test doesn't, and a domain that stands only in the path counts for
    // nothing.
    for (const Case& c : {Case{"https://maker.test/a", true}, Case{"https://api.maker.test/a", true},
                          Case{"https://API.Maker.Test/a", true}, Case{"https://cdn.maker-apps.test/", true},
                          Case{"https://maker-cn.test/", true}, Case{"https://evilmaker.test/", false},
                          Case{"https://maker.test.evil.example/", false}, Case{"https://example.invalid/maker.test", false}}) {
        SCOPED_TRACE(c.url);
        auto mapped = map(c.url);
        EXPECT_EQ(mapped.url(), URL::fromString(c.url)) << "outside China no URL changes";
        EXPECT_EQ(mapped.valueForHTTPHeaderField("User-Agent"), c.stamped ? "Orvanta-10.x" : "HostApp/1.0");
        EXPECT_EQ(mapped.valueForHTTPHeaderField("ray_id").has_value(), c.stamped);
    }
}

TEST_F(MapperTest, DomainsInAnyCaseMatchAndAHostsTrailingDotIsTheSameName) {
    OrvantaAppProtocolURLMapper capitals({"Maker.TEST", "Maker-CN.Test", "Maker-Apps.Test."});
    struct Case {
        const char* url;
        const char* locale;
        const char* expected;  // the URL after mapping
        bool stamped;
    };
    // One trailing dot is ignored in the comparison, two are not, and the URL handed back keeps
    // its own spelling and dot.
    for (const Case& c : {Case{"https://api.maker.test/a", "en_US", "https://api.maker.test/a", true},
                          Case{"https://api.maker.test./a", "en_US", "https://api.maker.test./a", true},
                          Case{"https://MAKER.test./", "en_US", "https://MAKER.test./", true},
                          Case{"https://cdn.maker-apps.test/", "en_US", "https://cdn.maker-apps.test/", true},
                          Case{"https://maker-cn.test./", "en_US", "https://maker-cn.test./", true},
                          Case{"https://evilmaker.test./", "en_US", "https://evilmaker.test./", false},
                          Case{"https://maker.test../", "en_US", "https://maker.test../", false},
                          Case{"https://api.maker.test/v1", "zh_CN", "https://api.maker-cn.test/v1", true}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.url);
        auto mapped = mapWith(capitals, c.url, c.locale);
        EXPECT_EQ(mapped.url(), URL::fromString(c.expected));
        EXPECT_EQ(mapped.valueForHTTPHeaderField("ray_id").has_value(), c.stamped);
    }
}

TEST_F(MapperTest, InChinaTheMainDomainsTextIsReplacedThroughoutTheURL) {
    struct Case {
        const char* locale;
        const char* url;
        const char* expected;
        bool stamped;
    };
    // The region decides, not the language: en_cn swaps the domain, zh_TW doesn't. The swap works
    // on the URL's text, so path and query of a foreign host change too, though that host stays
    // unstamped.
    for (const Case& c : {
             Case{"zh_CN", "https://api.maker.test/v1?x=1", "https://api.maker-cn.test/v1?x=1", true},
             Case{"en_cn", "https://maker.test/", "https://maker-cn.test/", true},
             Case{"zh_CN", "https://other.example/p/maker.test?h=maker.test", "https://other.example/p/maker-cn.test?h=maker-cn.test",
                  false},
             Case{"zh_CN", "https://maker-apps.test/", "https://maker-apps.test/", true},
             Case{"zh_TW", "https://maker.test/", "https://maker.test/", true},
         }) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.url);
        auto mapped = map(c.url, c.locale);
        EXPECT_EQ(mapped.url(), URL::fromString(c.expected));
        EXPECT_EQ(mapped.valueForHTTPHeaderField("ray_id").has_value(), c.stamped);
    }
}

TEST_F(MapperTest, TheTracingIdentifierIsTheDevicePartAndTheMillisecond) {
    auto first = map("https://maker.test/").valueForHTTPHeaderField("ray_id").value_or("");
    // The manual clock stands still otherwise, so the number after the underscore must grow by
    // exactly 1.
    clock().advance(0.001);
    auto second = map("https://maker.test/").valueForHTTPHeaderField("ray_id").value_or("");
    static const std::regex shape("([0-9A-F-]{36})_([0-9]+)");
    std::smatch a, b;
    // Fatal on a mismatch, because the groups are read below and stoll throws on empty text.
    ASSERT_TRUE(std::regex_match(first, a, shape)) << first;
    ASSERT_TRUE(std::regex_match(second, b, shape)) << second;
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(std::stoll(b[2]) - std::stoll(a[2]), 1);
    EXPECT_EQ(a[1], OrvantaAppProtocolURLMapper::rayUID());
}

TEST_F(MapperTest, ARequestWithoutAURLIsReturnedUnchanged) {
    URLRequest request;
    request.setValue(std::string("x"), "User-Agent");
    EXPECT_EQ(mapper.mapCustomRequest(request), request);
}

}  // namespace
