#include "platform/crypto/OpenSSLRuntime.hpp"

#include <openssl/crypto.h>

namespace platform::crypto {

void OpenSSLRuntime::initialize() {
    static const bool initialized = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)initialized;
}

namespace {
// When the library loads, ahead of the host's own first use of OpenSSL.
[[maybe_unused]] const bool gInitializedAtLoad = (OpenSSLRuntime::initialize(), true);
}  // namespace

}  // namespace platform::crypto
