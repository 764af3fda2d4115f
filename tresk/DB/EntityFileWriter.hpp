#pragma once
// Writes a full entity file from a snapshot of stored objects, streaming: one object a line,
// each as compact JSON, through a small buffer, so memory does not grow with the number of
// objects. The old file is replaced only once the new one is complete and synced.
//
// The layout (EntityFileFormat: the version first, then the objects) lets a reader know the
// version before the first object and read the file a line at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Protocols/Savable.hpp"

namespace tresk {

class EntityFileWriter {
public:
    template <typename T>
    static platform::foundation::Status<> write(const std::filesystem::path& path, std::int64_t version,
                                                const std::vector<std::shared_ptr<T>>& objects) {
        return writeEach(path, version, objects.size(), [&](std::size_t i) -> const Savable& { return *objects[i]; });
    }
    /// The same text in memory.
    template <typename T>
    static platform::foundation::Result<platform::foundation::Data> encode(std::int64_t version,
                                                                          const std::vector<std::shared_ptr<T>>& objects) {
        return encodeEach(version, objects.size(), [&](std::size_t i) -> const Savable& { return *objects[i]; });
    }

private:
    using ObjectAt = std::function<const Savable&(std::size_t)>;
    static platform::foundation::Status<> writeEach(const std::filesystem::path& path, std::int64_t version,
                                                    std::size_t count, const ObjectAt& at);
    static platform::foundation::Result<platform::foundation::Data> encodeEach(std::int64_t version, std::size_t count,
                                                                              const ObjectAt& at);
    /// Appends the text to `out`, calling `drain` whenever the buffer is full.
    static void text(std::string& out, std::int64_t version, std::size_t count, const ObjectAt& at,
                     const std::function<bool(std::string&)>& drain);
};

}  // namespace tresk
