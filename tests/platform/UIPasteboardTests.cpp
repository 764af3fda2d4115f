/*
 * Tests the general pasteboard as storage shared between processes on one simulated device. The
 * contents sit in a file in the device directory, so forked children can act as other apps and a
 * test can damage the file directly. A recording log backend is installed around each test to show
 * that dropped values and unreadable files are reported. The expected change counts rest on each
 * test starting with an empty pasteboard at count 0.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/oslog/SystemLog.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "support/PlatformFixture.hpp"

using platform::foundation::Data;
using platform::foundation::URL;
using platform::foundation::Value;
using platform::uikit::PasteboardItem;
using platform::uikit::UIPasteboard;

namespace {

// Runs `body` in a forked child (another app on the same device) and returns its exit status.
int inOtherProcess(const std::function<int()>& body) {
    pid_t pid = ::fork();
    // _exit leaves without running the exit handlers and static destructors the child inherited,
    // and keeps it from going on with the parent's remaining tests.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status lies between 0 and 255, so -1 can only mean that the child did not end
    // normally, for instance by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class UIPasteboardTests : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the log backend is installed and
        // removed while it is in place.
        PlatformFixture::SetUp();
        platform::oslog::OSLog::installBackend(log_);
    }
    void TearDown() override {
        platform::oslog::OSLog::installBackend(nullptr);
        PlatformFixture::TearDown();
    }
    UIPasteboard& pasteboard() { return UIPasteboard::generalPasteboard(); }
    std::shared_ptr<platform::oslog::RecordingLogBackend> log_ = std::make_shared<platform::oslog::RecordingLogBackend>();
};

TEST_F(UIPasteboardTests, ItemsKeepDataTextAndURLsAndEveryWriteCounts) {
    EXPECT_TRUE(pasteboard().items().empty());
    EXPECT_EQ(pasteboard().changeCount(), 0);

    // Zero bytes, one of them at the end, show that data is stored by its length and not cut like
    // a C string.
    Data bytes{0, 1, 2, 255, 0};
    std::vector<PasteboardItem> items{
        {{"public.png", Value(bytes)}, {"public.utf8-plain-text", Value("caption")}},
        {{"link", Value(*URL::fromString("app://x?y=1"))}},
    };
    pasteboard().setItems(items, {.localOnly = true});
    EXPECT_EQ(pasteboard().items(), items);
    EXPECT_EQ(pasteboard().numberOfItems(), 2u);
    EXPECT_EQ(pasteboard().string(), "caption");
    EXPECT_TRUE(pasteboard().localOnly());
    EXPECT_EQ(pasteboard().changeCount(), 1);

    pasteboard().setString("plain");
    EXPECT_EQ(pasteboard().string(), "plain");
    // The option belongs to a single write: setString without it makes the contents shareable
    // again.
    EXPECT_FALSE(pasteboard().localOnly());
    pasteboard().setItems({});
    EXPECT_FALSE(pasteboard().string());
    // Counts the two setItems calls and setString; emptying the pasteboard is a write like the
    // others.
    EXPECT_EQ(pasteboard().changeCount(), 3);
}

TEST_F(UIPasteboardTests, ValuesOfOtherKindsAreDroppedWithALogLine) {
    pasteboard().setItems({{{"number", Value(7)}, {"text", Value("kept")}}});
    // Only the number is dropped. The text in the same item survives, so the item itself remains.
    ASSERT_EQ(pasteboard().numberOfItems(), 1u);
    EXPECT_EQ(pasteboard().items()[0], (PasteboardItem{{"text", Value("kept")}}));
    ASSERT_EQ(log_->entries().size(), 1u);
    EXPECT_NE(log_->entries()[0].message.find("number"), std::string::npos);
}

TEST_F(UIPasteboardTests, AnotherProcessSeesTheItemsAndTheChangeCount) {
    pasteboard().setString("from parent");
    int status = inOtherProcess([] {
        auto& other = UIPasteboard::generalPasteboard();
        // Reports through the exit status because a test failure noted in the child's memory would
        // not reach the parent.
        if (other.string() != "from parent" || other.changeCount() != 1) return 1;
        other.setItems({{{"payload", Value(Data{9, 8, 7})}}});
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(pasteboard().items(), (std::vector<PasteboardItem>{{{"payload", Value(Data{9, 8, 7})}}}));
    EXPECT_EQ(pasteboard().changeCount(), 2);
}

TEST_F(UIPasteboardTests, WritesOfTwoProcessesAtOnceLoseNoChange) {
    constexpr int kWrites = 200;
    pid_t pid = ::fork();
    if (pid == 0) {
        for (int i = 0; i < kWrites; ++i) UIPasteboard::generalPasteboard().setString("child");
        ::_exit(0);
    }
    for (int i = 0; i < kWrites; ++i) pasteboard().setString("parent");
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Each process writes 200 times, so the total must be exactly 400. If two writers could read
    // the same old count, one increment would be lost and the total would fall short.
    EXPECT_EQ(pasteboard().changeCount(), 2 * kWrites);
}

TEST_F(UIPasteboardTests, AnUnreadableFileCountsAsEmptyAndIsReplacedByTheNextWrite) {
    pasteboard().setString("before");
    auto file = platform::foundation::Sandbox::device() / "Pasteboard.general";
    ASSERT_TRUE(platform::foundation::FileManager::fileExists(file));
    for (std::string garbage : {std::string("junk"), std::string("OVPB\x01\xff\xff", 7)}) {
        ASSERT_TRUE(platform::foundation::FileManager::writeAtomically(file, garbage));
        EXPECT_TRUE(pasteboard().items().empty());
    }
    EXPECT_FALSE(log_->entries().empty());
    pasteboard().setString("after");
    EXPECT_EQ(pasteboard().string(), "after");
}

TEST_F(UIPasteboardTests, TruncatedFilesNeverReadPastTheirEnd) {
    // Parentheses give 100 bytes of value 7, making the file long enough to be cut inside a value
    // as well as between values.
    pasteboard().setItems({{{"a", Value(Data(100, 7))}, {"b", Value("text")}}, {{"c", Value("more")}}});
    auto file = platform::foundation::Sandbox::device() / "Pasteboard.general";
    auto whole = *platform::foundation::FileManager::readData(file);
    // Stops before the full size, since the complete file would be readable and rightly give
    // items.
    for (std::size_t size = 0; size < whole.size(); size += 3) {
        ASSERT_TRUE(platform::foundation::FileManager::writeAtomically(file, Data(whole.begin(), whole.begin() + size)));
        EXPECT_TRUE(pasteboard().items().empty()) << size;
    }
}
