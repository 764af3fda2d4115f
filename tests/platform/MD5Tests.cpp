/*
 * Checks the MD5 hash of known texts, given as a string view and as Data, against their digests in
 * lower-case hex.
 */
#include <gtest/gtest.h>

#include "platform/crypto/MD5.hpp"

using namespace platform;

namespace {

std::string hex(const crypto::MD5::Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // The high four bits come first, then the low four: 0xd4 becomes 'd' and '4', which keeps
    // leading zeros that number formatting could drop.
    for (auto b : digest) text += {kDigits[b >> 4], kDigits[b & 15]};
    return text;
}

foundation::Data bytes(std::string_view text) { return foundation::Data(text.begin(), text.end()); }

}  // namespace

TEST(MD5Test, KnownDigests) {
    // python3 -c 'import hashlib; print(hashlib.md5(b"...").hexdigest())'
    EXPECT_EQ(hex(crypto::MD5::hash(std::string_view(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex(crypto::MD5::hash(std::string_view("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex(crypto::MD5::hash(bytes("The quick brown fox jumps over the lazy dog"))), "9e107d9d372bb6826bd81d3542a419d6");
}
