#pragma once
// Reads entity files and journal lines without building a value graph: each stored object is
// handed over as a flat list of its fields, straight from the text, one object at a time.
//
// An intact file is read by a fast streaming parser. A damaged one (cut short, not JSON, the
// wrong shape) is read again by a tolerant one that hands over every object that is whole
// before the damage, and says what was wrong.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Models/KeyedDecodingContainer.hpp"

namespace tresk {

class EntityFileReader {
public:
    /// Bytes the buffer must have allocated after the text (read files with this spare capacity).
    static constexpr std::size_t kPadding = 64;

    /// Thread: the caller of `readFile` or `readObject`, inside it; a part's objects may reach it
    /// on a thread of the global queue while `readFile` runs. Callback: none. Overlap: no on one
    /// handler (file order); the parts of one handler at the same time.
    class Handler {
    public:
        virtual ~Handler() = default;
        /// The file's "version" (none when it is missing or not an integer, or was lost to the
        /// damage of a damaged file); called once, before the first object.
        virtual void version(std::optional<std::int64_t> version, bool damaged) = 0;
        /// One element of "objects" in file order; its views are valid during the call only.
        /// Elements that are not objects reach `notAnObject`.
        virtual void object(const FlatObject& fields) = 0;
        virtual void notAnObject() = 0;
        /// Forget everything handed over so far: the file is read again from the start.
        virtual void restart() = 0;
        /// A handler of its own for a run of the file's objects, which may then be read on
        /// another thread while other runs are; none (the default) reads them all on the caller's.
        virtual std::unique_ptr<Handler> part() { return nullptr; }
        /// Takes over what a part was handed, after everything handed over before it.
        virtual void join(Handler& /*part*/) {}
    };

    /// Reads one entity file; `bytes` has `kPadding` spare capacity. Returns what was wrong with
    /// it, or nothing when the whole file was read.
    static std::optional<std::string> readFile(const platform::foundation::Data& bytes, Handler& handler);
    struct FileRead {
        std::optional<std::string> damage;  ///< what was wrong with the file; none when it was read whole
        bool streamed = false;              ///< it was in the writer's layout and read a piece at a time
    };
    /// The same from the file at `path`. A file in the layout this library writes
    /// (EntityFileFormat) is read a piece at a time, never held whole, and the objects of each
    /// piece in parts at the same time when the handler makes parts; any other file is read
    /// whole as above. Fails when the file cannot be read.
    static platform::foundation::Result<FileRead> readFile(const std::filesystem::path& path, Handler& handler);

    /// Reads one JSON object (a journal line) lying in a buffer with `kPadding` readable bytes
    /// after it; false when it is not one whole object.
    static bool readObject(std::string_view text, Handler& handler);
};

}  // namespace tresk
