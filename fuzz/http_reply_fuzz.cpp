// What the session does with any reply of a hop: its challenge header is parsed and answered,
// its redirect resolved, its body decoded. A decoded body never passes the limit, an answer
// never carries the password in the clear unless the scheme is Basic, and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzInput.hpp"
#include "platform/network/ContentDecoder.hpp"
#include "platform/network/HTTPAuthentication.hpp"
#include "platform/network/HTTPRedirection.hpp"

using namespace platform::network;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = ovfuzz::readAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
    HTTPURLResponse response(platform::foundation::URL::fromString("http://127.0.0.1:8080/a/b?c"), answer.status,
                             answer.headers);
    if (auto challenge = HTTPAuthentication::fromResponse(response)) {
        // A line break cannot come from a header line, so finding one means the password leaked.
        std::string value = challenge->authorizationValue(URLCredential("user", "SECRET\nPASSWORD"), "GET", "/a", "00ff");
        if (challenge->scheme() == "Digest" && value.find('\n') != std::string::npos) std::abort();
    }
    URLRequest request(response.url());
    (void)HTTPRedirection::requestFollowing(request, response);

    constexpr std::int64_t limit = 1 << 16;
    if (auto encoding = response.valueForHTTPHeaderField("Content-Encoding"); encoding && answer.body) {
        if (auto decoder = ContentDecoder::forEncoding(*encoding)) {
            std::int64_t seen = 0;
            auto outcome = decoder->write(answer.body->data(), answer.body->size(), limit,
                                          [&](const std::uint8_t*, std::size_t count) { seen += static_cast<std::int64_t>(count); });
            if (seen > limit || decoder->decodedBytes() != seen) std::abort();
            if (outcome == ContentDecoder::Outcome::ok) (void)decoder->finish();
        }
    }
    return 0;
}
