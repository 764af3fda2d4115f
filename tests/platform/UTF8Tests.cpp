/*
 * Feeds byte strings to the UTF-8 repairer and checks its output together with the validator's
 * verdict. One table drives both: a row whose text equals its repaired form must count as valid,
 * and a row where they differ must not.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/UTF8.hpp"

using platform::foundation::Data;
using platform::foundation::UTF8;

namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

}  // namespace

TEST(UTF8Test, ValidTextIsWhatRepairingLeavesAloneWhereverTheBadBytesSit) {
    struct Case {
        const char* text;
        // A sequence cut short, like e2 82, becomes one replacement character, while ed a0 80
        // becomes three because no byte of it can begin or continue a well-formed sequence there.
        const char* repaired;
    } cases[] = {
        {"", ""},
        {"plain ascii, more than eight bytes long", "plain ascii, more than eight bytes long"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xff", "\xef\xbf\xbd"},
        {"abc\xe2\x82", "abc\xef\xbf\xbd"},                          // cut short at the end
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},   // a surrogate
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                   // overlong
        {"01234567\x80", "01234567\xef\xbf\xbd"},                   // just past a word of ASCII
        {"0123456\xc3\xa9z", "0123456\xc3\xa9z"},                   // a sequence across words
        {"0123456789abcde\xf4\x90\x80\x80", "0123456789abcde\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        const Data input = bytes(c.text);
        EXPECT_EQ(UTF8::repairing(input), c.repaired) << c.text;
        // The std::string on the left makes this compare contents, not the two pointers.
        EXPECT_EQ(UTF8::isValid(input), std::string(c.text) == c.repaired) << c.text;
    }
}
