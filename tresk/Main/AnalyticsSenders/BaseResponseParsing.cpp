/*
 * Holds the shared rules that turn a finished exchange into success or a typed error.
 * `transportFailure` runs first and rules out replies without usable HTTP; `parseDefault` then
 * sorts the status and asks `parseRateLimitFrom` for a delay on 429. That delay comes from the
 * reset header or the default, unless quota remains and the policy gives a usable spacing.
 */
#include "tresk/Main/AnalyticsSenders/BaseResponseParsing.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/DecimalText.hpp"
#include "platform/foundation/StringSplit.hpp"

namespace tresk::response_rules {

namespace {

using platform::network::HTTPURLResponse;

/// An optional sign then decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Rejects empty text and a lone sign.
    if (i == text.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The negative range reaches one further than the positive, so the limit depends on the sign.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, so the product cannot overflow. With the positive limit
        // ...5807 and magnitude 922337203685477580, digit 7 passes, but digit 8 makes the right
        // side ...7579 and is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The smallest value has no positive counterpart in 64 bits, so it is returned directly
    // instead of by negation.
    if (negative) return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

bool skippable(char c) { return c == 'w' || c == 'W' || c == '='; }

}  // namespace

std::optional<BaseResponseError> transportFailure(const platform::network::URLResponseRef& response,
                                                  const std::optional<Error>& error) {
    // The error is checked first, so it wins even when a response came with it.
    if (error) {
        if (error->code == -1009 || error->code == -1005) return BaseResponseError::noInternetError();
        return BaseResponseError::systemError(*error);
    }
    // A none result therefore proves the cast succeeds, which `parseUrlResponse` relies on when it
    // dereferences it.
    if (!HTTPURLResponse::cast(response)) return BaseResponseError::appError();
    return std::nullopt;
}

platform::foundation::Status<BaseResponseError> parseDefault(const HTTPURLResponse& response, double defaultRateLimitInterval) {
    long status = response.statusCode();
    if (status >= 200 && status <= 299) return platform::foundation::Unit{};
    if (status == 429) return BaseResponseError::rateLimitError(parseRateLimitFrom(response, defaultRateLimitInterval));
    return BaseResponseError::serverStatusCodeError(status);
}

double parseRateLimitFrom(const HTTPURLResponse& response, double defaultRateLimitInterval) {
    double interval = defaultRateLimitInterval;
    if (auto reset = response.valueForHTTPHeaderField("x-ratelimit-reset")) {
        // A reset that is not finite counts as unreadable.
        if (auto value = platform::foundation::finiteDecimal(*reset)) interval = *value;
    }
    auto remaining = response.valueForHTTPHeaderField("x-ratelimit-remaining");
    auto policy = response.valueForHTTPHeaderField("x-ratelimit-policy");
    // Remaining quota switches from waiting for the reset to even spacing: remaining "5", policy
    // "10;w=60" and reset "30" give 6, while remaining "0" gives 30.
    if (remaining && !remaining->empty() && policy) {
        auto count = readInteger(*remaining);
        if (count && *count > 0) {
            if (auto spread = getRateIntervalFromPolicy(*policy); spread && *spread > 0) return *spread;
        }
    }
    return interval;
}

std::optional<double> getRateIntervalFromPolicy(std::string_view policy) {
    auto parts = platform::foundation::splitDroppingEmpty(policy, ';');
    if (parts.empty()) return std::nullopt;

    std::optional<std::int64_t> limit;
    // Takes the first part that is a bare integer, wherever it stands, so "w=60;10" reads like
    // "10;w=60".
    for (auto part : parts) {
        if ((limit = readInteger(part))) break;
    }
    // A limit below 1 is refused, which also keeps the division at the end from dividing by zero.
    if (!limit || *limit < 1) return std::nullopt;

    std::optional<std::string_view> windowPart;
    for (auto part : parts) {
        if (part.size() >= 2 && (part[0] == 'w' || part[0] == 'W') && part[1] == '=') {
            windowPart = part;
            break;
        }
    }
    if (!windowPart) return std::nullopt;

    // Read like a scanner that skips "w", "W" and "=": skipped characters, one integer, then
    // nothing but skipped characters.
    std::string_view rest = *windowPart;
    std::size_t i = 0;
    while (i < rest.size() && skippable(rest[i])) ++i;
    std::size_t numberStart = i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    auto window = readInteger(rest.substr(numberStart, i - numberStart));
    while (i < rest.size() && skippable(rest[i])) ++i;
    // The whole part must be consumed: "w=60" ends at index 4 of 4, but "w=60s" stops at 4 of 5
    // and gives none.
    if (!window || *window == 0 || i != rest.size()) return std::nullopt;
    // Integer division drops the fraction: "10;w=65" gives 6. "100;w=60" gives 0, which the caller
    // ignores in favour of the reset or default.
    return static_cast<double>(*window / *limit);
}

}  // namespace tresk::response_rules
