// Entity files of any bytes, decoded as each stored entity type: a file that decodes (after any
// migration) writes back at the current version and decodes again to as many objects. The
// store's own reader gets the same bytes as a file and as a journal: whatever it loads, it
// writes and reads back whole.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QuietLog.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"
#include "tresk/DB/Models/FileResult.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"
#include "tresk/DB/EntityFileWriter.hpp"
#include "tresk/DB/EntityLoader.hpp"
#include "tresk/DB/VersionableDecoder.hpp"

using platform::foundation::Data;
using platform::foundation::JSONSerialization;

namespace {

template <typename T>
void decodeAs(const Data& bytes) {
    auto file = tresk::VersionableDecoder().decode<tresk::FileResult<T>>(bytes);
    if (!file) return;
    tresk::FileResult<T> current(file->objects);
    auto written = JSONSerialization::data(current.encode());
    if (!written) std::abort();
    auto again = tresk::VersionableDecoder().decode<tresk::FileResult<T>>(*written);
    if (!again || again->objects.size() != file->objects.size()) std::abort();
}

const std::filesystem::path& scratchFile() {
    static const auto path = std::filesystem::temp_directory_path() / ("ov-entity-fuzz-" + std::to_string(::getpid()));
    return path;
}

void writeFile(const std::filesystem::path& path, const Data& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
void loadAs(const Data& bytes) {
    writeFile(scratchFile(), bytes);
    tresk::EntityLoader<T> loader;
    auto report = loader.readFile(scratchFile());
    if (!report) return;
    auto written = tresk::EntityFileWriter::encode(tresk::versionRawValue(tresk::currentVersion<T>()), loader.objects);
    if (!written) std::abort();
    writeFile(scratchFile(), *written);
    // Objects JSON cannot hold (an infinite number read from a damaged file) are left out.
    std::size_t writable = 0;
    for (const auto& object : loader.objects) {
        std::string text;
        writable += object->encodeText(text) ? 1 : 0;
    }
    tresk::EntityLoader<T> again;
    auto reread = again.readFile(scratchFile());
    if (!reread || !reread->wholeFileRead() || again.objects.size() != writable) std::abort();

    Data journal = bytes;
    journal.reserve(journal.size() + tresk::EntityFileReader::kPadding);
    tresk::EntityLoader<T> replay;
    replay.readJournal(journal, [](auto&&) {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovfuzz::silenceSystemLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Data bytes(data, data + size);
    decodeAs<tresk::Event>(bytes);
    decodeAs<tresk::EventHeader>(bytes);
    decodeAs<tresk::RequestInfo>(bytes);
    loadAs<tresk::Event>(bytes);
    loadAs<tresk::EventHeader>(bytes);
    loadAs<tresk::RequestInfo>(bytes);
    return 0;
}
