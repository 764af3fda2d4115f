/*
 * Builds entity file text by appending to a caller's string, head first, then each object start
 * followed by its JSON, then the tail, and parses the version line back.
 */
#include "tresk/DB/EntityFileFormat.hpp"

#include <charconv>

namespace tresk {

void EntityFileFormat::appendHead(std::string& out, std::int64_t version) {
    out += kOpenLine;
    out += kLineBreak;
    out += kVersionLinePrefix;
    out += std::to_string(version);
    out += kSeparator;
    out += kLineBreak;
    // No line break here: the next object start or the tail begins with one.
    out += kObjectsLine;
}

void EntityFileFormat::appendObjectStart(std::string& out, bool first) {
    if (!first) out += kSeparator;
    out += kLineBreak;
    out += kObjectIndent;
}

void EntityFileFormat::appendTail(std::string& out) {
    out += kLineBreak;
    out += kObjectsEndLine;
    out += kLineBreak;
    out += kCloseLine;
    out += kLineBreak;
}

std::optional<std::int64_t> EntityFileFormat::versionIn(std::string_view line) {
    // The extra one is the separator, so at least one character remains for the number.
    if (line.size() <= kVersionLinePrefix.size() + 1 || !line.starts_with(kVersionLinePrefix) || line.back() != kSeparator)
        return std::nullopt;
    auto digits = line.substr(kVersionLinePrefix.size(), line.size() - kVersionLinePrefix.size() - 1);
    std::int64_t version = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    // Parsing stops at the first non-digit, so "2x" is rejected here, as is an overflowing number.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return version;
}

}  // namespace tresk
