#include "tresk/DB/Categories/DataMD5.hpp"

#include <cstdio>

#include "platform/crypto/MD5.hpp"

namespace tresk {
namespace {

std::string hex(const platform::crypto::MD5::Digest& digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    char piece[3];
    for (auto byte : digest) {
        std::snprintf(piece, sizeof piece, "%02hhx", byte);
        text += piece;
    }
    return text;
}

}  // namespace

std::string md5(const platform::foundation::Data& data) { return hex(platform::crypto::MD5::hash(data)); }
std::string md5(std::string_view bytes) { return hex(platform::crypto::MD5::hash(bytes)); }

}  // namespace tresk
