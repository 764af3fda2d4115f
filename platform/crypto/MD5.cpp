#include "platform/crypto/MD5.hpp"

#include <openssl/evp.h>

#include "platform/crypto/OpenSSLRuntime.hpp"

namespace platform::crypto {

MD5::Digest MD5::hash(const std::uint8_t* bytes, std::size_t size) {
    OpenSSLRuntime::initialize();
    Digest digest{};
    unsigned int length = 0;
    // EVP_Digest only fails when the library cannot allocate; the digest then stays zero.
    EVP_Digest(bytes, size, digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

}  // namespace platform::crypto
