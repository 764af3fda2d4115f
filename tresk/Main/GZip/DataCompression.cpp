/*
 * Runs zlib's deflate in finishing mode over the whole input, adding room to one output buffer a
 * chunk at a time, and trims the buffer to the bytes written once the stream has ended.
 */
#include "tresk/Main/GZip/DataCompression.hpp"

#include <zlib.h>

#include <limits>

namespace tresk {

namespace {
constexpr std::size_t kChunk = 16384;
}

std::optional<platform::foundation::Data> compressed(const platform::foundation::Data& data) {
    if (data.empty()) return data;
    if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) return data;
    // zlib counts in 32 bits; larger inputs are not upload bodies.
    if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;

    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    platform::foundation::Data output;
    output.reserve(kChunk);
    int status = Z_OK;
    do {
        // A pass that fills the buffer leaves avail_out at 0 and the loop runs again: total_out is
        // then 16384, equal to the size, which grows to 32768. The pointers are worked out anew on
        // each pass because resizing may move the buffer.
        if (stream.total_out >= output.size()) output.resize(output.size() + kChunk, 0);
        stream.next_in = const_cast<Bytef*>(data.data()) + stream.total_in;
        stream.avail_in = static_cast<uInt>(data.size() - stream.total_in);
        stream.next_out = output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
        status = deflate(&stream, Z_FINISH);
        stream.next_in = nullptr;
        stream.next_out = nullptr;
    } while (stream.avail_out == 0);
    uLong written = stream.total_out;
    if (deflateEnd(&stream) != Z_OK || status != Z_STREAM_END) return std::nullopt;
    output.resize(written);
    return output;
}

}  // namespace tresk
