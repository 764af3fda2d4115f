#include "platform/foundation/UUID.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/crypto/OpenSSLRuntime.hpp"

namespace platform::foundation {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Random bytes are drawn from the generator a page at a time: one call per id costs more than
// the rest of storing an event.
std::atomic<unsigned> gForks{0};
// A forked child must not hand out the ids its parent still holds in its pool.
const int gForkHandler = ::pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1); });

bool randomBytes(std::uint8_t* out, std::size_t count) {
    thread_local std::array<std::uint8_t, 4096> pool;
    thread_local std::size_t used = pool.size();
    thread_local unsigned forks = 0;
    if (used + count > pool.size() || forks != gForks.load(std::memory_order_relaxed)) {
        forks = gForks.load(std::memory_order_relaxed);
        crypto::OpenSSLRuntime::initialize();
        if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) return false;
        used = 0;
    }
    std::memcpy(out, pool.data() + used, count);
    std::memset(pool.data() + used, 0, count);  // handed out once only
    used += count;
    return true;
}

}  // namespace

UUID::UUID() : bytes_{} {
    if (!randomBytes(bytes_.data(), bytes_.size())) {
        // The generator is out of entropy: still never hand out the same id twice.
        static std::atomic<std::uint64_t> counter{0};
        std::mt19937_64 fallback(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                 counter.fetch_add(1));
        for (auto& b : bytes_) b = static_cast<std::uint8_t>(fallback());
    }
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexDigit(text[i]);
        int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0 || isDashPosition(i + 1)) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    std::string text;
    appendUUIDString(text);
    return text;
}

void UUID::appendUUIDString(std::string& out) const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[36];
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = '-';
        text[n++] = kDigits[bytes_[i] >> 4];
        text[n++] = kDigits[bytes_[i] & 0x0F];
    }
    out.append(text, sizeof text);
}

}  // namespace platform::foundation
