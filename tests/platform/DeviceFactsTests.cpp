#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/ProcessInfo.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/iad/ADClient.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform;
using namespace platform::foundation;

namespace {
class DeviceFactsTest : public ovtest::PlatformFixture {};
}  // namespace

TEST_F(DeviceFactsTest, FileAndFileSystemAttributesComeFromTheRealDisk) {
    auto folder = sandboxRoot() / "made";
    ASSERT_TRUE(FileManager::createDirectory(folder));
    auto item = FileManager::attributesOfItem(folder);
    ASSERT_TRUE(item);
    if (auto it = item->find(FileManager::kFileCreationDate); it != item->end()) {  // not every file system records it
        ASSERT_TRUE(it->second.asDate());
        EXPECT_NEAR(it->second.asDate()->timeIntervalSince1970, static_cast<double>(std::time(nullptr)), 120);
    }
    EXPECT_FALSE(FileManager::attributesOfItem(sandboxRoot() / "missing"));

    auto fs = FileManager::attributesOfFileSystem(folder);
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->at(FileManager::kFileSystemSize).type(), Value::Type::Unsigned);
    EXPECT_GT(fs->at(FileManager::kFileSystemSize).uint64Value().value_or(0), 0u);
    EXPECT_FALSE(FileManager::attributesOfFileSystem(sandboxRoot() / "missing"));

    EXPECT_GT(ProcessInfo::processInfo().physicalMemory(), 64u * 1024 * 1024);
}

TEST_F(DeviceFactsTest, SearchAdsReportsNothingAvailableUnlessFedAndCompletesOffTheCaller) {
    std::atomic<int> done{0};
    std::optional<Error> error;
    std::optional<Dictionary> details;
    iad::ADClient().requestAttributionDetails([&](std::optional<Dictionary> d, std::optional<Error> e) {
        details = std::move(d);
        error = std::move(e);
        ++done;
    });
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, iad::kADClientErrorDomain);
    EXPECT_FALSE(details);

    iad::ADClient::setAttributionDetails(Dictionary{{"Version3.1", Dictionary{{"iad-attribution", true}}}});
    iad::ADClient().requestAttributionDetails([&](std::optional<Dictionary> d, std::optional<Error> e) {
        details = std::move(d);
        error = std::move(e);
        ++done;
    });
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    EXPECT_FALSE(error);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->count("Version3.1"), 1u);
    EXPECT_EQ(iad::ADClient::requestCount(), 2);
}
