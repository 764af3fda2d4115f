/*
 * Installs a recording log sink once the platform is up, and reads and writes files under the
 * sandbox without going through the entity store. A test can therefore plant a file in the storage
 * folder or inspect what is there. The read helpers turn failure into an empty result, while the
 * write helper reports it as a test failure.
 */
#pragma once
// A platform fixture for the entity store: records the library's log lines and knows where the
// entity files live on the simulated device.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace ovtest {

/// Keeps every line the library logs, with its level.
class StorageLogRecorder final : public tresk::MessageLogger {
public:
    struct Line {
        std::string message;
        tresk::MessageLoggingLevel level;
    };
    void log(std::string_view message, tresk::MessageLoggingLevel level) override {
        // The view is copied into an owned string, since its text need not outlive the call; the
        // lock lets several threads log at once.
        std::lock_guard guard(mutex_);
        lines_.push_back({std::string(message), level});
    }
    // Debug prints are dropped, so they appear in neither lines() nor count().
    void logDebugPrint(const std::vector<platform::foundation::Value>&) override {}
    std::string description() const override { return "recording"; }

    std::vector<Line> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    /// Lines at exactly `level` whose text contains `part`.
    std::size_t count(tresk::MessageLoggingLevel level, const std::string& part = "") {
        std::size_t n = 0;
        // Works on the copy from lines(), which takes the mutex itself; holding it here as well
        // would lock it twice.
        for (const auto& line : lines())
            if (line.level == level && line.message.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
};

class StorageFixture : public PlatformFixture {
protected:
    void SetUp() override {
        // The base setup resets the platform, so the sink is installed after it.
        PlatformFixture::SetUp();
        logger = std::make_shared<StorageLogRecorder>();
        tresk::DebugMessageLogger::shared().setLogger(logger);
    }

    static std::filesystem::path applicationSupport() { return platform::foundation::Sandbox::applicationSupport(); }
    static std::filesystem::path storageFolder() { return applicationSupport() / "tresk-analytics"; }
    static std::filesystem::path entityFile(const std::string& name) { return storageFolder() / (name + ".json"); }

    static void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        // A fatal assertion leaves only this helper; the calling test carries on unless it checks
        // for the failure.
        ASSERT_TRUE(platform::foundation::FileManager::writeAtomically(path, text).ok()) << path;
    }
    static std::string readText(const std::filesystem::path& path) {
        auto data = platform::foundation::FileManager::readData(path);
        // A file that cannot be read looks the same as an empty one.
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
    static platform::foundation::Value readJSON(const std::filesystem::path& path) {
        auto value = platform::foundation::JSONSerialization::jsonObject(readText(path));
        // Text that does not parse gives a default Value, so a missing file and malformed JSON
        // read alike.
        return value ? *value : platform::foundation::Value();
    }
    static std::string fixture(const std::string& name) {
        return readText(std::filesystem::path(OV_TEST_FIXTURES) / "storage" / name);
    }

    std::shared_ptr<StorageLogRecorder> logger;
};

}  // namespace ovtest
