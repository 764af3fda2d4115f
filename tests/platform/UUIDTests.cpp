/*
 * Checks that freshly made ids have the random-UUID layout and survive a trip through text, and
 * that the parser accepts exactly the dashed 36-character form in either letter case. The first
 * test covers generation and wrong shapes, the second damages a good text one character at a time.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "platform/foundation/UUID.hpp"

using platform::foundation::UUID;

TEST(UUIDTest, RandomIdsAreVersionFourAndRoundTripThroughText) {
    std::set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID id;
        auto text = id.uuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        // The top two bits of this digit are fixed at binary 10, which leaves only 8, 9, A and B.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(text, [&] { std::string upper = text; for (auto& c : upper) c = static_cast<char>(std::toupper(c)); return upper; }());
        EXPECT_EQ(UUID::fromString(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(UUID::fromString(bad).has_value()) << bad;
}

TEST(UUIDTest, TextIsReadInEitherCaseAndRefusedForAnyWrongCharacterInAnyPlace) {
    const std::string text = "e621E1F8-c36c-495A-93fC-0C247a3e6E5f";
    ASSERT_EQ(UUID::fromString(text)->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
        // Each position gets the character that is legal only in the other kind of place: a digit
        // for a dash, a dash for a digit. 0xC6 is 'F' with its high bit set, so masking or a
        // signed table index would show up here.
        for (char wrong : {dash ? '0' : '-', 'g', 'G', ' ', '\0', static_cast<char>(0xC6)}) {
            std::string changed = text;
            changed[at] = wrong;
            EXPECT_FALSE(UUID::fromString(changed).has_value()) << at << " " << static_cast<int>(wrong);
        }
    }
}
