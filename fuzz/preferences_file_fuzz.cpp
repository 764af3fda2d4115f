// A preference suite loaded from a file of any bytes: it loads (damaged entries dropped), every
// typed read answers, and it saves and reloads to the same values.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "FuzzInput.hpp"
#include "QuietLog.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/testing/PlatformReset.hpp"

using namespace platform::foundation;

namespace {

std::shared_ptr<UserDefaults> freshSuite() {
    platform::testing::resetPlatform();
    ovfuzz::silenceSystemLog();
    Sandbox::setRoot(ovfuzz::temporaryRoot());
    return UserDefaults::suiteNamed("fuzz.suite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = [] {
        auto where = freshSuite()->filePath();
        platform::testing::resetPlatform();
        return where;
    }();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    auto suite = freshSuite();
    auto values = suite->dictionaryRepresentation();
    for (const auto& [key, value] : values) {
        (void)suite->stringForKey(key);
        (void)suite->integerForKey(key);
        (void)suite->doubleForKey(key);
        (void)suite->boolForKey(key);
        (void)suite->urlForKey(key);
        (void)suite->dataForKey(key);
    }
    // Writing one entry marks the suite changed, so the save below rewrites the whole file.
    suite->setObject(Value(std::string("x")), "fuzz.marker");
    if (!suite->synchronize()) std::abort();
    values["fuzz.marker"] = Value(std::string("x"));
    if (!(freshSuite()->dictionaryRepresentation() == values)) std::abort();
    return 0;
}
