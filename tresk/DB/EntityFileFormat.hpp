#pragma once
// The line layout of the entity files this library writes, shared by the writer that produces
// it and the reader's streaming path that matches it line by line:
//
//   {
//     "version" : 2,
//     "objects" : [
//       {...},
//       {...}
//     ]
//   }
//
// The file is plain JSON, so any JSON reader takes it too; the reader falls back to reading it
// whole when a line does not match (a file from an older release or another writer).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tresk {

class EntityFileFormat {
public:
    /// The top level's keys.
    static constexpr std::string_view kVersionKey = "version";
    static constexpr std::string_view kObjectsKey = "objects";

    // The lines, without their line breaks.
    static constexpr std::string_view kOpenLine = "{";
    static constexpr std::string_view kVersionLinePrefix = "  \"version\" : ";  ///< then the version, then ","
    static constexpr std::string_view kObjectsLine = "  \"objects\" : [";
    static constexpr std::string_view kObjectIndent = "    ";  ///< then the object as compact JSON, then "," but for the last
    static constexpr std::string_view kObjectsEndLine = "  ]";
    static constexpr std::string_view kCloseLine = "}";
    static constexpr char kSeparator = ',';  ///< ends the version line and every object line but the last
    static constexpr char kLineBreak = '\n';

    /// Appends the lines before the first object.
    static void appendHead(std::string& out, std::int64_t version);
    /// Appends what comes before an object: the end of the previous line, then the indent.
    static void appendObjectStart(std::string& out, bool first);
    /// Appends the lines after the last object, and the final line break.
    static void appendTail(std::string& out);
    /// The version a version line holds; none when `line` is not one.
    static std::optional<std::int64_t> versionIn(std::string_view line);

private:
    static_assert(kVersionLinePrefix.substr(3, kVersionKey.size()) == kVersionKey);
    static_assert(kObjectsLine.substr(3, kObjectsKey.size()) == kObjectsKey);
};

}  // namespace tresk
