#include "platform/crypto/HMAC.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/crypto/OpenSSLRuntime.hpp"

namespace platform::crypto {

namespace {

SHA256Digest hmacBytes(const void* key, std::size_t keyLength, const unsigned char* message, std::size_t length) {
    OpenSSLRuntime::initialize();
    SHA256Digest out{};
    unsigned int written = 0;
    // A zero-length key still needs a non-null pointer.
    static const unsigned char empty = 0;
    ::HMAC(EVP_sha256(), keyLength ? key : &empty, static_cast<int>(keyLength), length ? message : &empty, length,
           out.data(), &written);
    return out;
}

}  // namespace

SHA256Digest HMAC::sha256(std::string_view key, std::string_view message) {
    return hmacBytes(key.data(), key.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size());
}

SHA256Digest HMAC::sha256(const foundation::Data& key, const foundation::Data& message) {
    return hmacBytes(key.data(), key.size(), message.data(), message.size());
}


}  // namespace platform::crypto
