#include <gtest/gtest.h>

#include <string>

#include "tresk/Main/CustomHTTPProtocol/CollectedResponseBody.hpp"

namespace {

using tresk::CollectedResponseBody;

platform::foundation::Data bytes(const std::string& text) { return platform::foundation::Data(text.begin(), text.end()); }

TEST(CollectedResponseBodyTest, CountsEveryByteButKeepsOnlyTheFirstPart) {
    CollectedResponseBody body;
    const std::string chunk(40 * 1024, 'a');
    for (int i = 0; i < 3; ++i) body.append(bytes(chunk));
    EXPECT_EQ(body.size(), 3 * 40 * 1024);
    EXPECT_EQ(body.text(), std::string(CollectedResponseBody::kKeptBytes, 'a'));
}

TEST(CollectedResponseBodyTest, ACutInsideACharacterEndsBeforeIt) {
    struct Case {
        const char* name;
        std::string character;  // placed so that the cut falls after its first byte
    };
    for (const Case& c : {Case{"two bytes", "\xC3\xA9"}, Case{"three bytes", "\xE2\x82\xAC"},
                          Case{"four bytes", "\xF0\x9F\x98\x80"}}) {
        SCOPED_TRACE(c.name);
        CollectedResponseBody body;
        const std::string head(CollectedResponseBody::kKeptBytes - 1, 'x');
        body.append(bytes(head + c.character + "tail"));
        EXPECT_EQ(body.text(), head);
        EXPECT_EQ(body.size(), static_cast<std::int64_t>(head.size() + c.character.size() + 4));
    }
}

TEST(CollectedResponseBodyTest, TextThatIsNotUTF8ReadsEmpty) {
    for (const std::string& text : {std::string("caf\xE9"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                    std::string("ends mid \xE2\x82")}) {
        CollectedResponseBody body;
        body.append(bytes(text));
        EXPECT_EQ(body.text(), "") << text;
    }
    CollectedResponseBody whole;
    whole.append(bytes("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_EQ(whole.text(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

}  // namespace
