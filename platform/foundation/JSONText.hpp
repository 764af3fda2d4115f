#pragma once
// Pieces of JSON text appended to a string, as the serialiser writes them: for code that streams
// JSON without building a value graph first (entity files, journals, upload bodies).
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::foundation {

struct JSONText {
    /// A quoted string with what JSON requires escaped; invalid UTF-8 becomes U+FFFD, so the
    /// output always parses.
    static void appendString(std::string& out, std::string_view text);
    /// The shortest text that reads back as the same number; false (nothing written) when the
    /// number is not finite.
    static bool appendNumber(std::string& out, double value);
    static bool appendNumber(std::string& out, float value);
    static void appendInteger(std::string& out, std::int64_t value);
    static void appendUnsigned(std::string& out, std::uint64_t value);
};

}  // namespace platform::foundation
