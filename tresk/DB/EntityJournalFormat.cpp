/*
 * Writes the version line and record checks of a journal and reads such files back. Reading splits
 * chunks into lines; the first line settles the version, and with it whether later lines must pass
 * a check before reaching the callback. A bad version line or failed check stops the reading and
 * is reported in the `ReadEnd`, while a file that cannot be read gives an error.
 */
#include "tresk/DB/EntityJournalFormat.hpp"

#include <zlib.h>

#include <charconv>

#include "platform/foundation/FileManager.hpp"

namespace tresk {

namespace {

constexpr std::string_view kVersionPrefix = "#journal ";
constexpr std::size_t kChunkSize = 1024 * 1024;
constexpr char kHex[] = "0123456789abcdef";

std::uint32_t crcOf(std::string_view text) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

}  // namespace

void EntityJournalFormat::appendVersionLine(std::string& out) {
    out.append(kVersionPrefix);
    out.append(std::to_string(kVersion));
    out += '\n';
}

void EntityJournalFormat::writeCheck(std::string& out, std::size_t start) {
    std::uint32_t crc = crcOf(std::string_view(out).substr(start + kCheckWidth + 1));
    // Fills from the right, lowest four bits first: for 0x1a2b3c4d, i = 0 puts 'd' at start + 7
    // and i = 7 puts '1' at start. Leading zeros are kept, so the width is fixed.
    for (std::size_t i = 0; i < kCheckWidth; ++i) out[start + kCheckWidth - 1 - i] = kHex[(crc >> (4 * i)) & 0xF];
}

platform::foundation::Result<EntityJournalFormat::ReadEnd> EntityJournalFormat::read(
    const std::filesystem::path& path, std::size_t padding, const std::function<void(std::string_view)>& record) {
    ReadEnd end;
    std::string pending;
    std::size_t lineNumber = 0;
    // One line; false stops the reading.
    auto line = [&](std::string_view text) {
        ++lineNumber;
        if (lineNumber == 1 && !text.empty() && text.front() == '#') {
            std::int64_t version = 0;
            // The `min` keeps `substr` from throwing on a line shorter than the prefix.
            auto digits = text.substr(std::min(text.size(), kVersionPrefix.size()));
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
            // The number must fill the rest of the line: "#journal 3" passes, "#journal 3x" does
            // not. Nor does "#journal 1", as version 1 has no such line.
            if (text.substr(0, kVersionPrefix.size()) != kVersionPrefix || ec != std::errc() ||
                ptr != digits.data() + digits.size() || version < 2) {
                end.unreadableVersion = true;
                return false;
            }
            end.version = version;
            if (version > kVersion) {
                end.newerVersion = true;
                return false;
            }
            return true;
        }
        if (end.version == 1) {
            record(text);
            return true;
        }
        std::uint32_t expected = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + std::min(text.size(), kCheckWidth), expected, 16);
        // The length test comes first so that `text[kCheckWidth]` exists; it also refuses an empty
        // record. Comparing `ptr` demands all eight digits, since `from_chars` accepts fewer.
        if (text.size() <= kCheckWidth + 1 || ec != std::errc() || ptr != text.data() + kCheckWidth ||
            text[kCheckWidth] != ' ' || crcOf(text.substr(kCheckWidth + 1)) != expected) {
            end.failedCheckAtLine = lineNumber;
            return false;
        }
        record(text.substr(kCheckWidth + 1));
        return true;
    };
    auto read = platform::foundation::FileManager::readInChunks(path, kChunkSize, [&](std::string_view chunk) {
        pending.append(chunk);
        // Must precede the line views below, because growing the buffer can move it.
        pending.reserve(pending.size() + padding);
        std::size_t start = 0;
        for (std::size_t newline; (newline = pending.find('\n', start)) != std::string::npos; start = newline + 1) {
            if (!line(std::string_view(pending).substr(start, newline - start))) return false;
        }
        // Keeps the unfinished line for the next chunk to complete. Views given to `record` do not
        // outlive this.
        pending.erase(0, start);
        return true;
    });
    if (!read) return read.error();
    return end;  // what is left in `pending` was cut short by a kill
}

}  // namespace tresk
