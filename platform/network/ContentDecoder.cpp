#include "platform/network/ContentDecoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace platform::network {

namespace {

std::string lowerTrimmed(std::string_view text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t");
    std::string out(text.substr(begin, end - begin + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::unique_ptr<ContentDecoder> ContentDecoder::forEncoding(std::string_view contentEncoding) {
    std::string coding = lowerTrimmed(contentEncoding);
    if (coding == "gzip" || coding == "x-gzip") return std::unique_ptr<ContentDecoder>(new ContentDecoder(false));
    if (coding == "deflate") return std::unique_ptr<ContentDecoder>(new ContentDecoder(true));
    return nullptr;
}

ContentDecoder::ContentDecoder(bool deflate) : stream_(std::make_unique<z_stream_s>()), gzip_(!deflate), deflate_(deflate) {
    *stream_ = z_stream_s{};
    // gzip: 16 + window bits; "deflate" is zlib-wrapped by the standard, raw in some servers.
    failed_ = inflateInit2(stream_.get(), deflate ? MAX_WBITS : 16 + MAX_WBITS) != Z_OK;
}

ContentDecoder::~ContentDecoder() { inflateEnd(stream_.get()); }

bool ContentDecoder::restartAsRawDeflate() {
    inflateEnd(stream_.get());
    *stream_ = z_stream_s{};
    return inflateInit2(stream_.get(), -MAX_WBITS) == Z_OK;
}

ContentDecoder::Outcome ContentDecoder::write(const std::uint8_t* bytes, std::size_t count, std::int64_t limit,
                                              const Sink& sink) {
    if (failed_) return Outcome::corrupt;
    if (count == 0) return Outcome::ok;
    if (ended_ && !gzip_) return Outcome::ok;  // bytes after the end of a deflate stream are ignored
    std::uint8_t out[16384];
    stream_->next_in = const_cast<Bytef*>(bytes);
    stream_->avail_in = static_cast<uInt>(count);
    const bool first = !sawInput_;
    sawInput_ = true;
    while (stream_->avail_in > 0) {
        if (ended_) {
            // More bytes after a complete gzip member: the next member (or garbage) begins.
            if (!gzip_) break;
            if (inflateReset(stream_.get()) != Z_OK) {
                failed_ = true;
                return Outcome::corrupt;
            }
            ended_ = false;
        }
        // Never ask for more output than the limit leaves room for, plus one byte to notice.
        std::int64_t room = std::max<std::int64_t>(0, limit - decoded_) + 1;
        stream_->next_out = out;
        stream_->avail_out = static_cast<uInt>(std::min<std::int64_t>(sizeof out, room));
        int rc = inflate(stream_.get(), Z_NO_FLUSH);
        if (rc == Z_DATA_ERROR && deflate_ && first && stream_->total_out == 0) {
            // A raw deflate stream sent under "deflate": start over without the zlib wrapper.
            deflate_ = false;  // one retry only
            if (!restartAsRawDeflate()) {
                failed_ = true;
                return Outcome::corrupt;
            }
            stream_->next_in = const_cast<Bytef*>(bytes);
            stream_->avail_in = static_cast<uInt>(count);
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            failed_ = true;
            return Outcome::corrupt;
        }
        std::size_t produced = static_cast<std::size_t>(stream_->next_out - out);
        if (decoded_ + static_cast<std::int64_t>(produced) > limit) {
            failed_ = true;
            return Outcome::tooLarge;
        }
        decoded_ += static_cast<std::int64_t>(produced);
        if (produced > 0) sink(out, produced);
        if (rc == Z_STREAM_END) ended_ = true;
        else if (rc == Z_BUF_ERROR && produced == 0) break;  // needs more input
    }
    return Outcome::ok;
}

ContentDecoder::Outcome ContentDecoder::finish() const {
    if (failed_) return Outcome::corrupt;
    if (!sawInput_) return Outcome::ok;  // an empty body (a HEAD, a 204) has nothing to end
    return ended_ ? Outcome::ok : Outcome::truncated;
}

}  // namespace platform::network
