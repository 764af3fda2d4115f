/*
 * Turns a list of stored objects into entity-file text, either streamed to disk or held whole in
 * memory. Both paths share one text builder and differ only in the drain they hand it: the disk
 * one appends the buffer and empties it, the memory one leaves it growing. The file is committed
 * only after each append has succeeded.
 */
#include "tresk/DB/EntityFileWriter.hpp"

#include "platform/foundation/FileManager.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/EntityFileFormat.hpp"

namespace tresk {

using platform::foundation::FileManager;

namespace {
constexpr std::size_t kBufferSize = 256 * 1024;
}

void EntityFileWriter::text(std::string& out, std::int64_t version, std::size_t count, const ObjectAt& at,
                            const std::function<bool(std::string&)>& drain) {
    EntityFileFormat::appendHead(out, version);
    std::size_t skipped = 0;
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t start = out.size();
        EntityFileFormat::appendObjectStart(out, first);
        if (!at(i).encodeText(out)) {
            // Cuts off what the failed encoding and its object start left behind. `first` stays as
            // it was, so the next object kept is still announced correctly.
            out.resize(start);
            ++skipped;
            continue;
        }
        first = false;
        // Checked between objects, so one large object can push the buffer past the limit. A
        // failed drain ends the text without its tail.
        if (out.size() >= kBufferSize && !drain(out)) return;
    }
    EntityFileFormat::appendTail(out);
    if (skipped)
        ovsLog("Left " + std::to_string(skipped) + " stored objects out of the saved file: JSON cannot hold their numbers",
               MessageLoggingLevel::error);
}

platform::foundation::Status<> EntityFileWriter::writeEach(const std::filesystem::path& path, std::int64_t version,
                                                           std::size_t count, const ObjectAt& at) {
    auto file = FileManager::beginAtomicWrite(path);
    if (!file) return file.error();
    platform::foundation::Status<> status = platform::foundation::Unit{};
    std::string buffer;
    buffer.reserve(kBufferSize + 4096);
    auto drain = [&](std::string& out) {
        status = file->append(out);
        out.clear();
        return status.ok();
    };
    text(buffer, version, count, at, drain);
    // The drain empties the buffer only at the limit, so the last objects and the tail are usually
    // still here.
    if (status && !buffer.empty()) drain(buffer);
    if (!status) return status;
    return file->commit();
}

platform::foundation::Result<platform::foundation::Data> EntityFileWriter::encodeEach(std::int64_t version, std::size_t count,
                                                                                     const ObjectAt& at) {
    std::string out;
    text(out, version, count, at, [](std::string&) { return true; });
    return platform::foundation::Data(out.begin(), out.end());
}

}  // namespace tresk
