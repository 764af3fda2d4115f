/*
 * Checks the exact URL a hand-over opens and where its payload ends up. Each test sends through
 * OVLMediaTransporter on a simulated device, then reads back the last opened URL, the general
 * pasteboard and the app group file. The clock is moved to a fixed fractional time and the
 * sender's name is fixed by the fixture, so whole query strings can be compared. The last test
 * covers the fixed target and store URLs, which open nothing.
 */
#include <gtest/gtest.h>

#include "links/Source/OVLMediaTransporter.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "tests/links/LinksFixture.hpp"

using links::OVLMediaTransporter;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::Value;
using platform::uikit::ApplicationURLOpening;
using platform::uikit::UIPasteboard;

class HandOverURLTests : public linkstest::LinksFixture {
protected:
    void SetUp() override {
        LinksFixture::SetUp();
        clock().advance(0.5);  // 1767225600.5: a fractional timestamp
        ApplicationURLOpening::installApp({"com.orvanta.orvanta", {"orvanta"}});
    }
    // Gives empty text when nothing was opened, so a comparison fails cleanly instead of calling
    // back() on an empty list.
    static std::string lastOpened() {
        auto opened = ApplicationURLOpening::openedURLs();
        return opened.empty() ? "" : opened.back().url.absoluteString();
    }
};

// The three items every hand-over carries, as the query writes them.
static const std::string kDefaults =
    "source-app-localized-name=Sender%20App&source-app-package=com.example.sender&timestamp=1767225600.5";

// The query is written in three groups: the sender's defaults, the items describing the payload,
// then the caller's own parameters. Method 0 falls back to the pasteboard. Method 5 is also
// written as "pasteboard", yet the payload is stored nowhere and the open still succeeds.
TEST_F(HandOverURLTests, EachMediaKindAndTransportWritesItsQuery) {
    struct Case {
        links::OVLMediaType type;
        std::size_t method;
        std::string extras;
        const char* storedIn;  // "pasteboard", "appgroup" or "nowhere"
    } cases[] = {
        {links::OVLMediaTypeImage, 1, "content-type=image/png&file-key=item-1&transport-method=pasteboard", "pasteboard"},
        {links::OVLMediaTypeGIF, 2, "content-type=image/gif&file-key=item-1&transport-method=appgroup", "appgroup"},
        {links::OVLMediaTypeVideo, 1, "content-type=video/quicktime&file-key=item-1&transport-method=pasteboard", "pasteboard"},
        {links::OVLMediaTypeFont, 2, "content-type=application/font&file-key=item-1&transport-method=appgroup", "appgroup"},
        {links::OVLMediaTypeUnspecified, 0, "content-type=unspecified&file-key=item-1&transport-method=pasteboard", "pasteboard"},
        {links::OVLMediaTypeGIF, 5, "content-type=image/gif&file-key=item-1&transport-method=pasteboard", "nowhere"},
    };
    // The 0 and 255 bytes would expose a payload handled as text, which could stop at the zero or
    // reject the last byte.
    const Data payload{1, 2, 3, 0, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.method));
        // The cases share one pasteboard. An item left by an earlier case could break the checks
        // that expect it to be empty.
        UIPasteboard::generalPasteboard().setItems({});
        bool opened = OVLMediaTransporter::openApp(OVLMediaTransporter::orvantaURL(), std::nullopt, std::string("editor"),
                                                   payload, c.type, c.method, std::string("item-1"),
                                                   Dictionary{{"tags", Value("a b")}});
        EXPECT_TRUE(opened);
        EXPECT_EQ(lastOpened(), "orvanta://editor?" + kDefaults + "&" + c.extras + "&tags=a%20b");

        auto items = UIPasteboard::generalPasteboard().items();
        // Every case uses the identifier item-1, so this is the same path each time and a leftover
        // file would be noticed by the next case.
        auto file = OVLMediaTransporter::appGroupFileURLWithIdentifier("item-1");
        ASSERT_TRUE(file);
        // Looked up before the payload is read back, because reading an app group payload uses it
        // up.
        bool inAppGroup = platform::foundation::FileManager::fileExists(file->filePath());
        if (std::string(c.storedIn) == "pasteboard") {
            // The pasteboard must hold exactly one item, with the identifier as its only key. That
            // key is what the receiver gets as file-key.
            EXPECT_EQ(items, (std::vector<platform::uikit::PasteboardItem>{{{"item-1", Value(payload)}}}));
            EXPECT_TRUE(UIPasteboard::generalPasteboard().localOnly());
        } else {
            EXPECT_TRUE(items.empty());
        }
        EXPECT_EQ(inAppGroup, std::string(c.storedIn) == "appgroup");
        if (inAppGroup) {
            // This read also clears the way for the following case, which expects no file under
            // the same identifier.
            EXPECT_EQ(OVLMediaTransporter::dataWithAppGroupFileIdentifier("item-1"), payload);
        }
    }
}

// Only the text and the URL reach the query; the number and the boolean are dropped without
// failing the call. The rest come out in key order, keywords before reply-to, whatever the order
// given here.
TEST_F(HandOverURLTests, APlainRequestCarriesOnlyTheDefaultsAndTextOrURLParameters) {
    Dictionary parameters{
        {"reply-to", Value(*URL::fromString("host://back?x=1"))},
        {"count", Value(3)},
        {"flag", Value(true)},
        {"keywords", Value("cat&dog=1+1")},
    };
    EXPECT_TRUE(OVLMediaTransporter::openAppURL(OVLMediaTransporter::orvantaURL(), parameters));
    // Inside a value, & and = are escaped because they would otherwise split the query. The plus,
    // colon, slash and question mark stay as they are, so "cat&dog=1+1" becomes "cat%26dog%3D1+1".
    EXPECT_EQ(lastOpened(), "orvanta://?" + kDefaults + "&keywords=cat%26dog%3D1+1&reply-to=host://back?x%3D1");
    EXPECT_TRUE(UIPasteboard::generalPasteboard().items().empty());
}

// The defaults are joined to an existing query with & rather than a second question mark, and the
// target's own items keep their place in front.
TEST_F(HandOverURLTests, ATargetURLWithAQueryKeepsItsItemsFirst) {
    ApplicationURLOpening::installApp({"com.example.other", {"other"}});
    EXPECT_TRUE(OVLMediaTransporter::openAppURL(URL::fromString("other://open?from=host"), std::nullopt));
    EXPECT_EQ(lastOpened(), "other://open?from=host&" + kDefaults);
}

TEST_F(HandOverURLTests, WithoutAnIdentifierAFreshUUIDNamesTheItem) {
    EXPECT_TRUE(OVLMediaTransporter::openGIFInOrvanta(Data{7}, std::string("animate"), std::nullopt, std::nullopt));
    auto url = lastOpened();
    auto at = url.find("file-key=");
    ASSERT_NE(at, std::string::npos);
    // "file-key=" is 9 characters long and a UUID in text form is 36, so the key starts at at + 9
    // and the next separator is expected right after it.
    std::string key = url.substr(at + 9, 36);
    // The cast matters because isxdigit is undefined for a negative char.
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)); })) << key;
    // In the 8-4-4-4-12 layout, index 14 opens the third group, which holds the UUID version: 4
    // means a random one.
    EXPECT_EQ(key[14], '4');
    EXPECT_EQ(url.substr(at + 9 + 36, 1), "&");
    // The name in the URL has to be the one the data was stored under. With no transport method to
    // choose in this call, the payload goes to the pasteboard.
    EXPECT_EQ(OVLMediaTransporter::dataWithPasteboardItemIdentifier(key), Data{7});

    // A second send of the same bytes must get a new name, so identifiers do not depend on the
    // content.
    EXPECT_TRUE(OVLMediaTransporter::openGIFInOrvanta(Data{7}, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(lastOpened().find("file-key=" + key), std::string::npos);
}

// The space in "not valid" keeps the action from forming a URL. The empty pasteboard shows that
// the payload is not left behind when the hand-over fails. A missing target URL is refused in the
// same way, with false and no open.
TEST_F(HandOverURLTests, AnActionThatMakesNoURLOpensAndStoresNothing) {
    EXPECT_FALSE(OVLMediaTransporter::openGIFInOrvanta(Data{1}, std::string("not valid"), std::string("id"), std::nullopt));
    EXPECT_TRUE(ApplicationURLOpening::openedURLs().empty());
    EXPECT_TRUE(UIPasteboard::generalPasteboard().items().empty());
    EXPECT_FALSE(OVLMediaTransporter::openAppURL(std::nullopt, std::nullopt));
    EXPECT_TRUE(ApplicationURLOpening::openedURLs().empty());
}

TEST_F(HandOverURLTests, TheTargetAppsAndStorePagesHaveTheirURLs) {
    EXPECT_EQ(OVLMediaTransporter::orvantaURL()->absoluteString(), "orvanta://");
    EXPECT_EQ(OVLMediaTransporter::brivelURL()->absoluteString(), "brivel://");
    EXPECT_EQ(OVLMediaTransporter::tamselURL()->absoluteString(), "tamsel://");
    EXPECT_EQ(OVLMediaTransporter::quorelURL()->absoluteString(), "quorel://");
    EXPECT_EQ(OVLMediaTransporter::orvantaShareURL()->path(), "/share");
    EXPECT_EQ(OVLMediaTransporter::brivelEditURL()->path(), "/editor");
    EXPECT_EQ(OVLMediaTransporter::appStoreURL()->absoluteString(), links::OVLAppStoreURLString);
    EXPECT_EQ(OVLMediaTransporter::appStoreURLWithID("42")->absoluteString(), std::string(links::OVLAppStoreURLString) + "/app/id42");
    // The store pages are checked by shape only: the scheme and an "/app/id" part in the path.
    for (auto store : {OVLMediaTransporter::orvantaStoreURL(), OVLMediaTransporter::brivelStoreURL(),
                       OVLMediaTransporter::tamselStoreURL(), OVLMediaTransporter::quorelStoreURL()}) {
        ASSERT_TRUE(store);
        EXPECT_EQ(store->scheme(), "itms-apps");
        EXPECT_NE(store->path().find("/app/id"), std::string::npos);
    }
    // An identifier with a space gives no URL instead of an escaped one, so callers have to test
    // the result before using it.
    EXPECT_FALSE(OVLMediaTransporter::appStoreURLWithID("1 2"));
}
