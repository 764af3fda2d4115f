/*
 * Checks that URL components survive the trip from text to parts and back. Query items get the
 * most attention: names and values are percent-encoded separately, joined with "=" and "&", and
 * must parse back to the same list, with an absent value kept apart from an empty one. The rest
 * covers reading and setting the other parts, and the refusal of invalid text or of parts that
 * cannot form a URL.
 */
#include <gtest/gtest.h>

#include "platform/foundation/URLComponents.hpp"

using platform::foundation::URL;
using platform::foundation::URLComponents;
using platform::foundation::URLQueryItem;

namespace {

// One text and its expected encoding, used for both the name and the value of an item.
struct EncodingCase {
    const char* text;
    const char* encoded;  // python3: urllib.parse.quote(text.encode(), safe="!$'()*+,;:@/?")
};

}  // namespace

TEST(URLComponentsTests, QueryItemsEncodeNamesAndValuesWithTheQuerySetLessAmpersandAndEquals) {
    // "&" and "=" must be escaped inside a name or value, as they would otherwise split it. "/",
    // "?" and "+" may stand in a query and stay as they are.
    const EncodingCase cases[] = {
        {"a b", "a%20b"},           {"x&y=z", "x%26y%3Dz"}, {"1+1", "1+1"},       {"100%", "100%25"},
        {"#frag", "%23frag"},       {"\xC3\xBC", "%C3%BC"}, {"/path?q", "/path?q"}, {"[v]", "%5Bv%5D"},
        {"~-._", "~-._"},           {"tab\tline\n", "tab%09line%0A"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
    };
    for (const auto& c : cases) {
        auto components = *URLComponents::fromString("app://host");
        components.setQueryItems(std::vector<URLQueryItem>{{c.text, c.text}});
        // The text serves as name and value at once, so "a b" has to give "a%20b=a%20b", with only
        // the separating "=" left bare.
        std::string expected = std::string(c.encoded) + "=" + c.encoded;
        EXPECT_EQ(components.percentEncodedQuery(), expected) << c.text;
        auto url = components.url();
        ASSERT_TRUE(url) << c.text;
        // What was written reads back as it was.
        auto items = URLComponents(*url).queryItems();
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ((*items)[0], (URLQueryItem{c.text, c.text})) << c.text;
    }
}

TEST(URLComponentsTests, QueryParsesIntoItemsInOrder) {
    // Each piece is split at its first "=", so "d=x=y" has the value "x=y". "b" has no value while
    // "c=" has an empty one, and "&&" yields an item with an empty name. "%2B+" decodes to "++"
    // because a plain "+" does not mean a space here.
    auto components = *URLComponents::fromString("app://h/p?a=1&b&c=&d=x=y&&e=%2B+&a=2#f");
    auto items = components.queryItems();
    ASSERT_TRUE(items);
    std::vector<URLQueryItem> expected{{"a", "1"}, {"b", std::nullopt}, {"c", ""},   {"d", "x=y"},
                                       {"", std::nullopt}, {"e", "++"},  {"a", "2"}};
    EXPECT_EQ(*items, expected);
    EXPECT_EQ(components.fragment(), "f");

    // Without a "?" there is no list at all, as opposed to an empty list.
    EXPECT_FALSE(URLComponents::fromString("app://h")->queryItems());
}

TEST(URLComponentsTests, QueryItemsReadBackAsTheyWereWritten) {
    using Items = std::vector<URLQueryItem>;
    // Lists that are easily confused once written: one valueless empty item gives an empty query,
    // two give "&", and an empty name with an empty value gives "=".
    const Items cases[] = {
        {{"", std::nullopt}},
        {{"", std::nullopt}, {"", std::nullopt}},
        {{"", ""}},
        {{"a", std::nullopt}, {"", std::nullopt}},
        {{"a&b", "c=d"}},
    };
    for (const auto& items : cases) {
        auto components = *URLComponents::fromString("app://h");
        components.setQueryItems(items);
        auto url = components.url();
        ASSERT_TRUE(url) << components.string();
        EXPECT_EQ(URLComponents(*url).queryItems(), items) << url->absoluteString();
    }
    // No items, no query.
    auto components = *URLComponents::fromString("app://h?x");
    components.setQueryItems(Items{});
    EXPECT_EQ(components.string(), "app://h");
}

TEST(URLComponentsTests, AppendedItemsFollowExistingOnesAndValuelessItemsStayValueless) {
    auto components = *URLComponents::fromString("orvanta://editor?keep=1");
    auto items = *components.queryItems();
    items.push_back({"flag", std::nullopt});
    items.push_back({"empty", ""});
    components.setQueryItems(items);
    ASSERT_TRUE(components.url());
    EXPECT_EQ(components.url()->absoluteString(), "orvanta://editor?keep=1&flag&empty=");
    EXPECT_EQ(components.host(), "editor");

    // nullopt removes the query together with its "?".
    components.setQueryItems(std::nullopt);
    EXPECT_EQ(components.url()->absoluteString(), "orvanta://editor");
}

TEST(URLComponentsTests, ComponentsReadAndWriteTheirParts) {
    auto components = *URLComponents::fromString("https://us%20er:pw@ex%41mple.org:8080/a%20b/c?q=1#top");
    EXPECT_EQ(components.scheme(), "https");
    EXPECT_EQ(components.user(), "us er");
    EXPECT_EQ(components.password(), "pw");
    // The plain accessor decodes "%41" to "A", while the percent-encoded one below returns the
    // host as it was written.
    EXPECT_EQ(components.host(), "exAmple.org");
    EXPECT_EQ(components.percentEncodedHost(), "ex%41mple.org");
    EXPECT_EQ(components.port(), 8080);
    EXPECT_EQ(components.path(), "/a b/c");
    EXPECT_EQ(components.query(), "q=1");

    // The plain setters take unencoded text. The "?" in the path must become "%3F", or it would
    // start the query, and the untouched host keeps its "%41".
    components.setPath("/x y/z?");
    components.setQuery("k=v w");
    components.setFragment("frag ment");
    EXPECT_EQ(components.string(), "https://us%20er:pw@ex%41mple.org:8080/x%20y/z%3F?k=v%20w#frag%20ment");
}

TEST(URLComponentsTests, InvalidTextOrComponentsGiveNoURL) {
    // "app://h:x:/a": the port is what follows the first ":", so "x:" (no host name holds ":").
    for (const char* text : {"", "a b", "app://h/\xC3\xBC", "app://h?x=%zz", "app://h:99999", "app://h:x:/a"}) {
        // Both parsers must agree in refusing empty text, bare spaces and non-ASCII characters,
        // broken escapes, and ports that are not numbers or exceed 65535.
        EXPECT_FALSE(URL::fromString(text)) << text;
        EXPECT_FALSE(URLComponents::fromString(text)) << text;
    }

    URLComponents relativePath;
    relativePath.setHost("host");
    // After a host the path must be empty or begin with "/"; otherwise the two would run together
    // as "hostno-slash".
    relativePath.setPath("no-slash");
    EXPECT_FALSE(relativePath.url());

    auto components = *URLComponents::fromString("app://h?ok=1");
    // A refused query returns false and leaves the old one in place. The first has a bare space,
    // the second an escape with one digit missing.
    EXPECT_FALSE(components.setPercentEncodedQuery(std::string("bad value")));
    EXPECT_FALSE(components.setPercentEncodedQuery(std::string("bad%2")));
    EXPECT_EQ(components.percentEncodedQuery(), "ok=1");
    EXPECT_TRUE(components.setPercentEncodedQuery(std::string("a=%20")));
    EXPECT_EQ(components.url()->absoluteString(), "app://h?a=%20");
}
