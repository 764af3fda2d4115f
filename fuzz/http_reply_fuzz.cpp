// What the session does with any reply of a hop: its challenge header is parsed and answered,
// its redirect resolved, its body decoded. A decoded body never passes the limit, a gzip body
// (of one member or several) decodes the same however it is split, an answer never carries
// the password in the clear unless the scheme is Basic, and nothing crashes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzInput.hpp"
#include "platform/network/ContentDecoder.hpp"
#include "platform/network/HTTPAuthentication.hpp"
#include "platform/network/HTTPRedirection.hpp"

using namespace platform::network;

namespace {

// A raw "deflate" body is only recognised from its first bytes, so only gzip is split.
bool isGzip(std::string_view coding) {
    while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
    std::string lower(coding);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "gzip" || lower == "x-gzip";
}

}  // namespace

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
        const auto& body = *answer.body;
        auto decode = [&](std::size_t piece, std::string& out) {
            auto decoder = ContentDecoder::forEncoding(*encoding);
            if (!decoder) return std::optional<ContentDecoder::Outcome>();
            auto outcome = ContentDecoder::Outcome::ok;
            for (std::size_t at = 0; at < body.size() && outcome == ContentDecoder::Outcome::ok; at += piece) {
                outcome = decoder->write(body.data() + at, std::min(piece, body.size() - at), limit,
                                         [&](const std::uint8_t* bytes, std::size_t count) { out.append(bytes, bytes + count); });
            }
            if (static_cast<std::int64_t>(out.size()) > limit || decoder->decodedBytes() != static_cast<std::int64_t>(out.size()))
                std::abort();
            return std::optional(outcome == ContentDecoder::Outcome::ok ? decoder->finish() : outcome);
        };
        std::string whole;
        auto outcome = decode(body.size() ? body.size() : 1, whole);
        // A gzip body, members and all, decodes the same however its bytes are split on the way.
        if (outcome && *outcome == ContentDecoder::Outcome::ok && isGzip(*encoding)) {
            std::string pieces;
            if (decode(1 + body.size() % 7, pieces) != outcome || pieces != whole) std::abort();
        }
    }
    return 0;
}
