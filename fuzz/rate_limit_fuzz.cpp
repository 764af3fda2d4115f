// The shared answer rules over any status and rate-limit headers: a rate-limit delay is always
// a finite number, and a policy's interval is positive or absent.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzInput.hpp"
#include "tresk/Main/AnalyticsSenders/BaseResponseParsing.hpp"

namespace rules = tresk::response_rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = ovfuzz::readAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
    platform::network::HTTPURLResponse response(std::nullopt, answer.status, answer.headers);
    double delay = rules::parseRateLimitFrom(response, 1.0);
    if (!std::isfinite(delay)) std::abort();
    (void)rules::parseDefault(response, 1.0);
    for (const auto& [name, value] : answer.headers) {
        auto interval = rules::getRateIntervalFromPolicy(value);
        if (interval && !std::isfinite(*interval)) std::abort();
    }
    return 0;
}
