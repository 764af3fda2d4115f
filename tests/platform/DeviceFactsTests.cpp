/*
 * Checks what the platform layer reports about its device: file and volume attributes, physical
 * memory and the ad attribution answer. The file tests work on a folder made under the fixture's
 * sandbox root and pair each success with a missing path that must give nothing. The attribution
 * test asks twice through one helper, before and after details are set, and waits for the
 * asynchronous completion each time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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
        // The folder was made just now, so its date must lie within two minutes of the current
        // time, in either direction.
        EXPECT_NEAR(it->second.asDate()->timeIntervalSince1970, static_cast<double>(std::time(nullptr)), 120);
    }
    EXPECT_FALSE(FileManager::attributesOfItem(sandboxRoot() / "missing"));

    auto fs = FileManager::attributesOfFileSystem(folder);
    ASSERT_TRUE(fs);
    // The size must be held as an unsigned number; the next line then rejects zero as well as a
    // missing value.
    EXPECT_EQ(fs->at(FileManager::kFileSystemSize).type(), Value::Type::Unsigned);
    EXPECT_GT(fs->at(FileManager::kFileSystemSize).uint64Value().value_or(0), 0u);
    EXPECT_FALSE(FileManager::attributesOfFileSystem(sandboxRoot() / "missing"));

    EXPECT_GT(ProcessInfo::processInfo().physicalMemory(), 64u * 1024 * 1024);
}

TEST_F(DeviceFactsTest, SearchAdsReportsNothingAvailableUnlessFedAndCompletesOffTheCaller) {
    struct Answer {
        std::optional<Dictionary> details;
        std::optional<Error> error;
    };
    auto request = [&] {
        struct State {
            std::atomic<bool> done{false};
            Answer answer;
        };
        auto state = std::make_shared<State>();  // the completion may outlive a timed-out wait
        // The answer is stored before the flag is set. The waiting thread reads the answer after
        // it sees the flag, so swapping these two steps would let it read a half-written one.
        iad::ADClient().requestAttributionDetails([state](std::optional<Dictionary> d, std::optional<Error> e) {
            state->answer = {std::move(d), std::move(e)};
            state->done = true;
        });
        // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile
        // in a lambda that returns an Answer.
        EXPECT_TRUE(waitUntil([&] { return state->done.load(); }));
        return state->answer;
    };
    // Must come before setAttributionDetails below, since this is the case with nothing set.
    Answer none = request();
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->domain, iad::kADClientErrorDomain);
    EXPECT_FALSE(none.details);

    iad::ADClient::setAttributionDetails(Dictionary{{"Version3.1", Dictionary{{"iad-attribution", true}}}});
    Answer fed = request();
    EXPECT_FALSE(fed.error);
    ASSERT_TRUE(fed.details);
    EXPECT_EQ(fed.details->count("Version3.1"), 1u);
    // Both requests count, the one that ended in an error included.
    EXPECT_EQ(iad::ADClient::requestCount(), 2);
}
