#include <gtest/gtest.h>

#include "platform/foundation/Base64.hpp"

using platform::foundation::Base64;
using platform::foundation::Data;

namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

}  // namespace

TEST(Base64Test, EncodesAndDecodesTheStandardForm) {
    // python3 -c 'import base64; print(base64.b64encode(b"...").decode())'
    struct Case {
        Data data;
        const char* text;
    } cases[] = {
        {bytes(""), ""}, {bytes("f"), "Zg=="}, {bytes("fo"), "Zm8="}, {bytes("foo"), "Zm9v"},
        {bytes("foob"), "Zm9vYg=="}, {bytes("fooba"), "Zm9vYmE="}, {bytes("foobar"), "Zm9vYmFy"},
        {Data{0, 255, 254}, "AP/+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.data), c.text);
        EXPECT_EQ(Base64::decode(c.text), c.data) << c.text;
    }
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg=a", "Zm9v\n", "Zm-v", "Zm_v", "=Zm9", "Zm9v===="})
        EXPECT_FALSE(Base64::decode(bad).has_value()) << bad;
}
