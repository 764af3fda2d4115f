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

// Each character's hex value, or -1 for one that is not a hex digit.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) table['a' + i] = table['A' + i] = static_cast<std::int8_t>(10 + i);
    return table;
}();

// Where each byte's two digits start in the text; the dashes lie between the groups.
constexpr std::array<std::uint8_t, 16> kDigitPairs = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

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
    // Read for every id of every stored object: one table look-up per digit, one check at the end.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    Bytes bytes;
    int invalid = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = kHexValues[static_cast<unsigned char>(text[kDigitPairs[i]])];
        const int lo = kHexValues[static_cast<unsigned char>(text[kDigitPairs[i] + 1])];
        invalid |= hi | lo;  // negative once any digit is not one
        bytes[i] = static_cast<std::uint8_t>((hi & 0x0F) << 4 | (lo & 0x0F));
    }
    if (invalid < 0) return std::nullopt;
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
