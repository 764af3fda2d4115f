#pragma once
// The layout of a journal file, kept in this one place:
//
//   #journal 3                                  the version line, first
//   1a2b3c4d +{"objectID":"…",…}                 an addition (or replacement): the object's JSON
//   5e6f7a8b -6A0F…                              a removal, by id
//
// Each record line starts with the CRC-32 of the rest of the line after the space (eight
// lower-case hex digits). From version 3 on, an event's payload is written as its JSON text
// (`"data":{…}`) where version 2 wrote its Base64; both read the same. Version 1 journals,
// written by older releases, have no version line
// and no checks: their lines are the records themselves. A last line without its line break was
// cut short by a kill and never counted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.hpp"

namespace tresk {

class EntityJournalFormat {
public:
    static constexpr std::int64_t kVersion = 3;

    static void appendVersionLine(std::string& out);
    /// Appends one record line; `body` appends the record's text ('+' or '-' first) and returns
    /// false to leave the record out.
    template <typename Body>
    static void appendRecord(std::string& out, Body&& body) {
        const std::size_t start = out.size();
        out.append(kCheckWidth + 1, ' ');
        if (!body(out)) {
            out.resize(start);
            return;
        }
        writeCheck(out, start);
        out += '\n';
    }

    /// How reading a journal ended.
    struct ReadEnd {
        std::int64_t version = 1;
        /// The line (counted from 1) whose check failed; the records after it were not read.
        std::size_t failedCheckAtLine = 0;
        /// Written by a newer release (or a version line that cannot be read): nothing was read.
        bool newerVersion = false;
        bool unreadableVersion = false;
    };
    /// Reads the journal at `path` a piece at a time, never whole, handing each record's text to
    /// `record` in order; the text lies in a buffer with `padding` readable bytes after it. Fails
    /// when the file cannot be read.
    static platform::foundation::Result<ReadEnd> read(const std::filesystem::path& path, std::size_t padding,
                                                      const std::function<void(std::string_view)>& record);

private:
    static constexpr std::size_t kCheckWidth = 8;
    /// Fills the check in front of the record that starts at `start`.
    static void writeCheck(std::string& out, std::size_t start);
};

}  // namespace tresk
