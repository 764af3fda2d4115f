/*
 * Checks gzip compression of byte buffers from two sides: an in-process inflate through zlib, and
 * the gzip command run on files in a temporary folder. Small builders make the inputs, from a few
 * bytes to bodies well over 16 KiB, and fixed seeds keep the random ones the same on every run.
 * Input that already starts with the gzip magic, or is empty, has to come back unchanged.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "support/PlatformFixture.hpp"
#include "tresk/Main/GZip/DataCompression.hpp"

namespace {

using platform::foundation::Data;

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

Data randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Data d(n);
    for (auto& b : d) b = static_cast<std::uint8_t>(rng());
    return d;
}

// The comma goes in front of every object but the first, so 0 events give "[]" and 2 give one
// comma between two objects.
std::string jsonBody(std::size_t events) {
    std::string s = "[";
    for (std::size_t i = 0; i < events; ++i) {
        if (i) s += ",";
        s += R"({"event_type":"screen_view","timestamp":)" + std::to_string(1767225600000 + i) +
             R"(,"is_background":false,"data":{"screen":"home","metadata":{}}})";
    }
    return s + "]";
}

/// Inflates a gzip stream with zlib's own reader; no value unless it is one complete stream.
std::optional<Data> gunzip(const Data& in) {
    z_stream s{};
    // A window of 15 bits plus 16 tells zlib to accept a gzip wrapper only, so a raw deflate or
    // zlib stream fails here.
    if (inflateInit2(&s, 15 + 16) != Z_OK) return std::nullopt;
    Data out(in.size() * 4 + 1024);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    int rc;
    do {
        // total_out doubles as the write offset. Growing can move the buffer, so next_out is
        // worked out again from out.data() on each pass.
        if (s.total_out == out.size()) out.resize(out.size() * 2);
        s.next_out = out.data() + s.total_out;
        s.avail_out = static_cast<uInt>(out.size() - s.total_out);
        rc = inflate(&s, Z_NO_FLUSH);
    } while (rc == Z_OK);
    // Truncated input leaves the loop with an error code instead of Z_STREAM_END, and leftover
    // avail_in means bytes after the end of the stream.
    bool complete = rc == Z_STREAM_END && s.avail_in == 0;
    out.resize(s.total_out);
    inflateEnd(&s);
    if (!complete) return std::nullopt;
    return out;
}

TEST(DataCompression, InputsThatAreLeftAlone) {
    EXPECT_EQ(tresk::compressed(Data{}), Data{});
    // Already gzip by its magic, whatever follows.
    Data magic = {0x1F, 0x8B, 'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
    EXPECT_EQ(tresk::compressed(magic), magic);
    Data justMagic = {0x1F, 0x8B};
    EXPECT_EQ(tresk::compressed(justMagic), justMagic);
}

TEST(DataCompression, RoundTripsThroughZlib) {
    // The first two inputs come close to the magic, one cut short and one reversed, and must still
    // be compressed.
    const Data inputs[] = {Data{0x1F}, Data{0x8B, 0x1F}, bytesOf("{}"), bytesOf(jsonBody(100)),
                           randomBytes(100000, 7)};
    for (const auto& input : inputs) {
        auto out = tresk::compressed(input);
        ASSERT_TRUE(out) << input.size();
        ASSERT_GE(out->size(), 3u);
        EXPECT_EQ((*out)[0], 0x1F);
        EXPECT_EQ((*out)[1], 0x8B);
        EXPECT_EQ((*out)[2], 0x08);
        EXPECT_EQ(gunzip(*out), input) << "input of " << input.size() << " bytes";
    }
    // Random bytes do not shrink: the output went through several 16 KiB growth steps.
    EXPECT_GT(tresk::compressed(randomBytes(100000, 7))->size(), 6u * 16384);
}

TEST(DataCompression, TheGzipCommandReadsLargeBodies) {
    auto folder = ovtest::makeTemporaryFolder("ov-gzip-");
    const Data inputs[] = {randomBytes(100000, 11), bytesOf(jsonBody(3000))};
    int n = 0;
    for (const auto& input : inputs) {
        ASSERT_GT(input.size(), 16u * 1024);
        auto out = tresk::compressed(input);
        ASSERT_TRUE(out);
        auto gz = folder / ("body" + std::to_string(n) + ".gz");
        auto plain = folder / ("body" + std::to_string(n) + ".out");
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before gzip opens it.
        std::ofstream(gz, std::ios::binary).write(reinterpret_cast<const char*>(out->data()), out->size());
        std::string command = "gzip -dc '" + gz.string() + "' > '" + plain.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "gzip rejected the stream";
        std::ifstream back(plain, std::ios::binary);
        Data decoded((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
        EXPECT_EQ(decoded, input);
        ++n;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
