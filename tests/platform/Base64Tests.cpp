/*
 * Checks Base64 in both directions against known pairs, then tries every byte value in every place
 * of a text, and lastly sends data of many lengths through encode and decode. Decoding is strict
 * about characters, length and padding, and gives an empty result for anything else.
 */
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
    // Covers missing padding, too much of it, padding in the wrong place, a line break, and the -
    // and _ of the URL-safe alphabet.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg=a", "Zm9v\n", "Zm-v", "Zm_v", "=Zm9", "Zm9v===="})
        EXPECT_FALSE(Base64::decode(bad).has_value()) << bad;
}

TEST(Base64Test, DecodingTakesEveryCharacterOfTheAlphabetAndNoOther) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool inAlphabet = alphabet.find(ch) != std::string::npos;
        // In every place of a group, in a first and in a last group.
        for (std::size_t at = 0; at < 8; ++at) {
            std::string text = "Zm9vYmFy";
            text[at] = ch;
            // The text has two full groups, so = is valid only in the very last place. At place 6
            // the text still ends in y, and padding followed by a character is refused.
            const bool padding = ch == '=' && at >= 6 && (at == 7 || text[7] == '=');
            EXPECT_EQ(Base64::decode(text).has_value(), inAlphabet || padding) << "character " << c << " at " << at;
        }
        // Each A is six zero bits, so the last character's value fills the low bits of the third
        // byte: B gives {0, 0, 1}.
        if (inAlphabet) EXPECT_EQ(Base64::decode(std::string("AAA") + ch), (Data{0, 0, static_cast<std::uint8_t>(alphabet.find(ch))}));
    }
    // Bits after the last byte are not checked: the text still reads as that byte.
    EXPECT_EQ(Base64::decode("Zh=="), bytes("f"));
    // The usual form ends in 8, value 60; 9 is 61 and differs only in the two lowest bits, which
    // are dropped.
    EXPECT_EQ(Base64::decode("Zm9="), bytes("fo"));
    // Every length, across many groups.
    Data data;
    // Lengths 0 to 199 cover all three remainders of a three-byte group, and so each amount of
    // padding.
    for (int n = 0; n < 200; ++n) {
        EXPECT_EQ(Base64::decode(Base64::encode(data)), data) << n;
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}
