// Entity files of any bytes, read by the store's reader as each stored entity type, as a file
// and as a journal: whatever it loads (after any migration), it writes at the current version
// and reads back whole, to as many objects.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QuietLog.hpp"
#include "tresk/DB/EntityFileWriter.hpp"
#include "tresk/DB/EntityLoader.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"

using platform::foundation::Data;

namespace {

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
    loadAs<tresk::Event>(bytes);
    loadAs<tresk::EventHeader>(bytes);
    loadAs<tresk::RequestInfo>(bytes);
    return 0;
}
