/*
 * Hex-encodes an HMAC; sha256 takes the key first, the reverse of this method's order, and swapped
 * string views would still compile.
 */
#include "tresk/Crypto/HMACEncryptor.hpp"

#include "platform/crypto/HMAC.hpp"
#include "platform/foundation/HexEncoding.hpp"

namespace tresk {

std::string HMACEncryptor::hmac_encryptString(std::string_view message, std::string_view secretKey) const {
    return platform::foundation::HexEncoding::encode(platform::crypto::HMAC::sha256(secretKey, message));
}

}  // namespace tresk
