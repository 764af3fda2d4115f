#include "platform/crypto/HMAC.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <mutex>
#include <vector>

#include "platform/crypto/OpenSSLRuntime.hpp"

namespace platform::crypto {

namespace {

/// HMAC-SHA256 contexts ready for a key. Looking the algorithm up and setting a context up cost
/// more than signing a short message, so contexts are kept for the next call. They are never
/// freed: threads may still sign while the process exits.
class ContextPool {
public:
    static ContextPool& shared() {
        static auto* pool = new ContextPool;
        return *pool;
    }

    EVP_MAC_CTX* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                EVP_MAC_CTX* context = idle_.back();
                idle_.pop_back();
                return context;
            }
        }
        EVP_MAC_CTX* context = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
        if (context && EVP_MAC_CTX_set_params(context, params) != 1) {
            EVP_MAC_CTX_free(context);
            context = nullptr;
        }
        return context;
    }
    void giveBack(EVP_MAC_CTX* context) {
        std::lock_guard lock(mutex_);
        idle_.push_back(context);
    }

private:
    ContextPool() : mac_((OpenSSLRuntime::initialize(), EVP_MAC_fetch(nullptr, "HMAC", nullptr))) {}

    EVP_MAC* const mac_;
    std::mutex mutex_;
    std::vector<EVP_MAC_CTX*> idle_;
};

SHA256Digest hmacBytes(const void* key, std::size_t keyLength, const unsigned char* message, std::size_t length) {
    OpenSSLRuntime::initialize();
    SHA256Digest out{};
    auto& pool = ContextPool::shared();
    EVP_MAC_CTX* context = pool.take();
    if (!context) return out;
    // A key pointer is always given: a null one would keep the context's previous key.
    static const unsigned char empty = 0;
    std::size_t written = 0;
    const bool ok = EVP_MAC_init(context, keyLength ? static_cast<const unsigned char*>(key) : &empty, keyLength, nullptr) == 1 &&
                    EVP_MAC_update(context, length ? message : &empty, length) == 1 &&
                    EVP_MAC_final(context, out.data(), &written, out.size()) == 1 && written == out.size();
    if (ok) pool.giveBack(context);
    else EVP_MAC_CTX_free(context);
    return ok ? out : SHA256Digest{};
}

}  // namespace

SHA256Digest HMAC::sha256(std::string_view key, std::string_view message) {
    return hmacBytes(key.data(), key.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size());
}

SHA256Digest HMAC::sha256(const foundation::Data& key, const foundation::Data& message) {
    return hmacBytes(key.data(), key.size(), message.data(), message.size());
}

}  // namespace platform::crypto
