#pragma once
// Undoes a response's Content-Encoding (gzip or deflate) as its bytes arrive, with a ceiling on
// the decoded size: decoding stops before the output passes the limit, so an encoded body of a
// few kilobytes never becomes gigabytes in memory. `finish()` tells whether the encoded stream
// really ended: a body cut short, or missing its trailer, is an error, not a success. A gzip
// body may hold several members one after another (RFC 1952); each is decoded in turn, the
// limit holds over all of them, and bytes after the last member that are not a member make
// the body corrupt (or, when they are the start of one, cut short).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.hpp"

struct z_stream_s;

namespace platform::network {

class __attribute__((visibility("hidden"))) ContentDecoder {
public:
    enum class Outcome { ok, tooLarge, corrupt, truncated };
    using Sink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    /// A decoder for the Content-Encoding value, or nullptr for identity and for codings it does
    /// not know (their bytes are passed on as they are).
    static std::unique_ptr<ContentDecoder> forEncoding(std::string_view contentEncoding);
    /// What Accept-Encoding offers when the request names none.
    static constexpr const char* kAcceptEncoding = "gzip, deflate";

    ~ContentDecoder();

    /// Decodes `count` encoded bytes into `sink`; not ok stops decoding for good.
    Outcome write(const std::uint8_t* bytes, std::size_t count, std::int64_t limit, const Sink& sink);
    /// At the end of the body: ok only when the encoded stream ended completely.
    Outcome finish() const;
    std::int64_t decodedBytes() const { return decoded_; }

private:
    explicit ContentDecoder(bool deflate);
    bool restartAsRawDeflate();

    std::unique_ptr<z_stream_s> stream_;
    const bool gzip_;
    bool deflate_;  // zlib-wrapped deflate, which may still turn out to be raw
    bool sawInput_ = false;
    bool ended_ = false;  // the stream (for gzip: its last member so far) is complete
    bool failed_ = false;
    std::int64_t decoded_ = 0;
};

}  // namespace platform::network
