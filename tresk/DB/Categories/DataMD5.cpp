/*
 * Hashes bytes with MD5 and writes the digest as hex; both overloads share one helper, so equal
 * bytes give equal text from either.
 */
#include "tresk/DB/Categories/DataMD5.hpp"

#include "platform/crypto/MD5.hpp"
#include "platform/foundation/HexEncoding.hpp"

namespace tresk {
namespace {

std::string hex(const platform::crypto::MD5::Digest& digest) { return platform::foundation::HexEncoding::encode(digest); }

}  // namespace

std::string md5(const platform::foundation::Data& data) { return hex(platform::crypto::MD5::hash(data)); }
std::string md5(std::string_view bytes) { return hex(platform::crypto::MD5::hash(bytes)); }

}  // namespace tresk
