/*
 * Checks how a received URL is turned into a link: the action comes from the host part, and the
 * other fields come from the query. Most tests build a link from text with parse and compare its
 * getters; the later ones change a link through its setters to show which values are kept and
 * which are read again. The fixture supplies the clock that ages are measured against and the log
 * that records an unknown property name.
 */
#include <gtest/gtest.h>

#include "links/Source/OVLMediaTransporter.hpp"
#include "links/Source/OVLMediaTransporterLink.hpp"
#include "support/CommaLocale.hpp"
#include "tests/links/LinksFixture.hpp"

using links::OVLMediaTransporterLink;
using platform::foundation::URL;
using platform::foundation::URLComponents;

namespace {

// Uses EXPECT because ASSERT cannot return from a function with a result. Text that is no URL
// marks the test as failed and still yields a link, since linkWithURL accepts a missing URL.
OVLMediaTransporterLink parse(const std::string& text) {
    auto url = URL::fromString(text);
    EXPECT_TRUE(url) << text;
    return OVLMediaTransporterLink::linkWithURL(url);
}

}  // namespace

class OVLMediaTransporterLinkTests : public linkstest::LinksFixture {};

// Values are decoded once: "%20" becomes a space and "%3D" an equals sign, while a plus stays a
// plus. Tags stay one text, "a,b", and are not split at the comma.
TEST_F(OVLMediaTransporterLinkTests, AHandOverURLGivesItsActionPayloadAndSender) {
    auto link = parse("orvanta://editor?timestamp=1767225500.25&source-app-package=com.example.sender"
                      "&source-app-localized-name=Sender%20App+1&file-key=abc&transport-method=appgroup"
                      "&content-type=image/gif&reply-to=host://back?x%3D1&continue-with=next://go"
                      "&sources=web&tags=a,b&keywords=k%26w");
    EXPECT_EQ(link.action(), "editor");
    EXPECT_EQ(link.itemID(), "abc");
    EXPECT_EQ(link.transportMethod(), links::OVLTransportMethodAppGroup);
    EXPECT_EQ(link.mediaType(), links::OVLMediaTypeGIF);
    EXPECT_EQ(link.sourceAppBundleID(), "com.example.sender");
    EXPECT_EQ(link.sourceAppLocalizedName(), "Sender App+1");
    ASSERT_TRUE(link.timestamp());
    // A quarter of a second is exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(link.timestamp()->timeIntervalSince1970, 1767225500.25);
    // The fixture's clock stands at 1767225600, so the age is 1767225600 - 1767225500.25 = 99.75
    // seconds.
    EXPECT_EQ(link.timeIntervalSinceFireDate(), 99.75);
    EXPECT_EQ(link.replyTo()->absoluteString(), "host://back?x=1");
    EXPECT_EQ(link.continueWith()->absoluteString(), "next://go");
    EXPECT_EQ(link.sources(), "web");
    EXPECT_EQ(link.tags(), "a,b");
    EXPECT_EQ(link.keywords(), "k&w");
    EXPECT_FALSE(link.hasWatermark());
    EXPECT_FALSE(link.isSticker());
}

// A flag is set only by the exact text "true", not by "TRUE" or "1". When a key is repeated the
// last item decides, even if it has no value: "file-key=a&file-key" leaves no identifier.
// "file-key=" is different and gives an empty one. Keys are case-sensitive, and a reply-to that is
// no URL counts as absent.
TEST_F(OVLMediaTransporterLinkTests, FieldsParseOneByOne) {
    struct Case {
        const char* query;
        std::function<void(const OVLMediaTransporterLink&)> check;
    } cases[] = {
        {"has-watermark=TRUE&is-sticker=true", [](auto& l) { EXPECT_FALSE(l.hasWatermark()); EXPECT_TRUE(l.isSticker()); }},
        {"has-watermark=true&is-sticker=1", [](auto& l) { EXPECT_TRUE(l.hasWatermark()); EXPECT_FALSE(l.isSticker()); }},
        {"has-watermark=true&has-watermark", [](auto& l) { EXPECT_FALSE(l.hasWatermark()); }},
        {"tags=first&tags=second", [](auto& l) { EXPECT_EQ(l.tags(), "second"); }},
        {"file-key=a&file-key", [](auto& l) { EXPECT_FALSE(l.itemID()); }},
        {"file-key=", [](auto& l) { EXPECT_EQ(l.itemID(), ""); }},
        {"transport-method=unspecified", [](auto& l) { EXPECT_EQ(l.transportMethod(), 0u); }},
        {"transport-method=pasteboard", [](auto& l) { EXPECT_EQ(l.transportMethod(), 1u); }},
        {"transport-method=APPGROUP", [](auto& l) { EXPECT_EQ(l.transportMethod(), 0u); }},
        {"content-type=image/jpeg", [](auto& l) { EXPECT_EQ(l.mediaType(), links::OVLMediaTypeImage); }},
        {"content-type=video/mp4", [](auto& l) { EXPECT_EQ(l.mediaType(), links::OVLMediaTypeVideo); }},
        {"content-type=application/font", [](auto& l) { EXPECT_EQ(l.mediaType(), links::OVLMediaTypeFont); }},
        {"content-type=text/html", [](auto& l) { EXPECT_EQ(l.mediaType(), links::OVLMediaTypeUnspecified); }},
        {"reply-to=not%20a%20url&continue-with", [](auto& l) { EXPECT_FALSE(l.replyTo()); EXPECT_FALSE(l.continueWith()); }},
        {"x=1&Tags=upper&FILE-KEY=k", [](auto& l) { EXPECT_FALSE(l.tags()); EXPECT_FALSE(l.itemID()); }},
        {"source-app-package=%E2%9C%93", [](auto& l) { EXPECT_EQ(l.sourceAppBundleID(), "\xE2\x9C\x93"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Each case parses a link of its own, because a link keeps its parameters once they have
        // been read.
        c.check(parse(std::string("orvanta://editor?") + c.query));
    }
}

// The whole text has to be a plain finite decimal. A number followed by letters, a leading space
// (from "%20"), hexadecimal, infinities and overflow such as "1e400" are all refused, although
// common C parsing functions would accept several of them. A refused text gives time 0, so the age
// becomes the full current time.
TEST_F(OVLMediaTransporterLinkTests, UnreadableTimestampsAre1970AndAMissingOneIsNone) {
    for (const char* text : {"", "abc", "1767225600,5", "12abc", "%2012", "nan", "inf", "-inf", "1e400", "0x10"}) {
        SCOPED_TRACE(text);
        auto link = parse(std::string("orvanta://a?timestamp=") + text);
        ASSERT_TRUE(link.timestamp());
        EXPECT_EQ(link.timestamp()->timeIntervalSince1970, 0);
        EXPECT_EQ(link.timeIntervalSinceFireDate(), clock().now());
    }
    // For this key an item without a value counts as present but unreadable, whereas a valueless
    // file-key gives no identifier.
    auto valueless = parse("orvanta://a?timestamp");
    ASSERT_TRUE(valueless.timestamp());
    EXPECT_EQ(valueless.timestamp()->timeIntervalSince1970, 0);

    auto missing = parse("orvanta://a?file-key=x");
    EXPECT_FALSE(missing.timestamp());
    // Without a timestamp the age is 0, the same as for a link fired this instant, so check
    // timestamp() to tell them apart.
    EXPECT_EQ(missing.timeIntervalSinceFireDate(), 0);

    // The result is a distance without a sign: 100 seconds ahead gives 100, just as a past time
    // gives a positive age.
    EXPECT_EQ(parse("orvanta://a?timestamp=1767225700").timeIntervalSinceFireDate(), 100);  // a future fire date
}

TEST_F(OVLMediaTransporterLinkTests, TimestampsArePlainDecimalsWithADotWhateverTheLocale) {
    // Has a name so that it lives until the test ends; both the writing in the loop and the parse
    // after it run while it exists.
    ovtest::CommaLocale comma;
    // 2027-01-15T08:00:00Z is shortest in exponent form ("1.8e+09"), which a receiver reads as 1970.
    for (auto [advance, text] : {std::pair{0.75, "1767225600.75"}, std::pair{32774399.25, "1800000000"}}) {
        // Advances add up: the first gives 1767225600.75, and 32774399.25 more makes exactly
        // 1800000000, which is written without a decimal part.
        clock().advance(advance);
        auto timestamp = links::OVLMediaTransporter::defaultParametersDictionary().at("timestamp");
        EXPECT_EQ(timestamp.stringOr(""), text);
    }
    auto link = parse("orvanta://a?timestamp=1767225600.75");
    ASSERT_TRUE(link.timestamp());
    EXPECT_EQ(link.timestamp()->timeIntervalSince1970, 1767225600.75);
}

// The second tags replaces the first, and the bare "gone" removes the value set before it. An
// empty value stays in the dictionary as empty text, and the plus is not turned into a space.
TEST_F(OVLMediaTransporterLinkTests, ParametersHoldEveryItemWithALaterOneWinning) {
    auto link = parse("orvanta://a?tags=1&x=y&tags=2&gone=1&gone&plus=a+b&empty=");
    OVLMediaTransporterLink::Parameters expected{{"tags", "2"}, {"x", "y"}, {"plus", "a+b"}, {"empty", ""}};
    EXPECT_EQ(link.parametersDictionary(), expected);
}

TEST_F(OVLMediaTransporterLinkTests, WithoutAURLOrQueryEverythingIsEmpty) {
    // One link has no URL and the other has a URL without a query; both must answer every getter
    // with none, zero or false. Their actions differ, so those are checked after the loop.
    for (auto link : {OVLMediaTransporterLink::linkWithURL(std::nullopt), parse("orvanta://share")}) {
        EXPECT_FALSE(link.itemID());
        EXPECT_FALSE(link.timestamp());
        EXPECT_FALSE(link.sourceAppBundleID());
        EXPECT_FALSE(link.replyTo());
        EXPECT_EQ(link.transportMethod(), 0u);
        EXPECT_EQ(link.mediaType(), 0u);
        EXPECT_FALSE(link.hasWatermark());
        EXPECT_TRUE(link.parametersDictionary().empty());
    }
    EXPECT_FALSE(OVLMediaTransporterLink::linkWithURL(std::nullopt).action());
    EXPECT_EQ(parse("orvanta://share").action(), "share");
    // Without "//" the URL has no host part, so "share" is a path and gives no action even though
    // a query follows.
    EXPECT_FALSE(parse("orvanta:share?file-key=a").action());
}

TEST_F(OVLMediaTransporterLinkTests, ComponentsAndParametersAreKeptOnceRead) {
    auto link = parse("orvanta://editor?tags=1");
    // This read is what fixes the parameters. It has to come before the components are replaced,
    // or the test would show nothing about keeping them.
    EXPECT_EQ(link.parametersDictionary().at("tags"), "1");
    link.setUrlComponents(URLComponents::fromString("other://preview?tags=2"));
    // After the swap the link is mixed: the action follows the new components while tags still
    // come from the old query. Replacing the components is therefore no way to reuse a link that
    // has been read.
    EXPECT_EQ(link.action(), "preview");
    EXPECT_EQ(link.tags(), "1");
    EXPECT_EQ(link.parametersDictionary().at("tags"), "1");
}

TEST_F(OVLMediaTransporterLinkTests, MappedValuesAndNamedSettersFollowTheKeyMap) {
    // The map leads from a query key to the name of a property, and those property names are what
    // setValueForKey takes.
    EXPECT_EQ(OVLMediaTransporterLink::keyMapper().size(), 4u);
    EXPECT_EQ(OVLMediaTransporterLink::keyMapper().at("file-key"), "itemID");

    auto link = parse("orvanta://a?file-key=k&transport-method=appgroup&content-type=image/png");
    // Setters take text and convert it to the property's type. No value clears the identifier's
    // neighbour transportMethod to 0, its unspecified state.
    link.setValueForKey(std::string("other"), "itemID");
    link.setValueForKey(std::nullopt, "transportMethod");
    EXPECT_EQ(link.itemID(), "other");
    EXPECT_EQ(link.transportMethod(), 0u);
    // Mapping again writes the query's values over what was set by hand: "other" goes back to "k"
    // and 0 to the app group. A property whose key is not in the query stays empty.
    link.mapValues();
    EXPECT_EQ(link.itemID(), "k");
    EXPECT_EQ(link.transportMethod(), links::OVLTransportMethodAppGroup);
    EXPECT_EQ(link.mediaType(), links::OVLMediaTypeImage);
    EXPECT_FALSE(link.sourceAppBundleID());

    // The flag is named "sticker" here, not "is-sticker" as in the query.
    link.setValueForKey(std::string("true"), "sticker");
    link.setValueForKey(std::nullopt, "sticker");  // no value leaves a flag alone
    EXPECT_TRUE(link.isSticker());
    link.setValueForKey(std::string("true"), "hasWatermark");
    EXPECT_TRUE(link.hasWatermark());
    // Cleared so that the count below covers only the unknown name, which is logged once and
    // otherwise ignored.
    log_->clear();
    link.setValueForKey(std::string("x"), "noSuchProperty");
    EXPECT_EQ(logLines().size(), 1u);
}
