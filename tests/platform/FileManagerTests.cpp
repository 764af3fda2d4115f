/*
 * Exercises FileManager on real files below the fixture's sandbox root, mainly where an operation
 * fails. One test injects a write error through a callback, one makes the system refuse an append
 * by lowering the file size limit, and one competes for a lock file. Each then repeats the
 * operation to show that the failure left the file, or the lock, usable.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "support/PlatformFixture.hpp"

using platform::foundation::Error;
using platform::foundation::FileManager;

class FileManagerTest : public ovtest::PlatformFixture {};

// A fault injector is a callback: it runs without the file manager's lock, so it may touch files
// itself or take itself out (a fault that happens once).
TEST_F(FileManagerTest, AnInjectorMayTouchFilesAndReplaceItself) {
    const auto file = sandboxRoot() / "once.txt";
    ASSERT_TRUE(FileManager::writeAtomically(file, std::string_view("first")));
    // Returning nullopt lets the operation go on; returning an Error makes it fail with that
    // error. Other operations and other paths are passed through, including the read made from
    // inside the callback.
    FileManager::setFaultInjector([file](FileManager::Operation op, const FileManager::Path& path) -> std::optional<Error> {
        if (op != FileManager::Operation::Write || path != file) return std::nullopt;
        bool stillThere = FileManager::readData(file).ok();
        // Taken out before the error is returned, so "second" fails and "third" goes through.
        // After this call the lambda uses its local flag and no longer its captured path.
        FileManager::setFaultInjector(nullptr);
        if (!stillThere) return std::nullopt;
        return Error::make(platform::foundation::kPOSIXErrorDomain, 5, "Input/output error");
    });
    auto outcome = std::make_shared<std::promise<std::pair<bool, bool>>>();
    auto answer = outcome->get_future();
    // Detached, because joining a deadlocked thread would hang the test. The promise is shared so
    // that the thread keeps it alive by itself.
    std::thread([file, outcome] {
        bool first = FileManager::writeAtomically(file, std::string_view("second")).ok();
        bool second = FileManager::writeAtomically(file, std::string_view("third")).ok();
        outcome->set_value({first, second});
    }).detach();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "the file manager called its injector under its own lock and deadlocked\n");
        // Ends the process without running destructors or exit handlers, which could block on a
        // lock that the stuck thread still holds.
        std::_Exit(1);
    }
    auto [first, second] = answer.get();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    auto text = FileManager::readData(file);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::string(text->begin(), text->end()), "third");
}

// A disk that fills up mid-append (here: the process's file size limit) leaves no piece of the
// failed append: the next append lands right after the last whole one.
TEST_F(FileManagerTest, AnAppendThatRunsOutOfSpaceLeavesNothingOfItself) {
    const auto path = sandboxRoot() / "appended";
    auto file = FileManager::openForAppending(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->append("whole\n"));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ kills the process. With the signal ignored, the write over the limit
    // returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // "whole\n" takes 6 bytes, so 4 bytes of the next append still fit. That allows a partial
    // write, which the file must then undo.
    tight.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    auto failed = file->append("cut in the middle\n");
    // The limit covers the whole process, so it is put back before the checks, which may write
    // output of their own.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(file->size(), 6u);
    ASSERT_TRUE(file->append("next\n"));
    auto text = FileManager::readData(path);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::string(text->begin(), text->end()), "whole\nnext\n");
}

TEST_F(FileManagerTest, AnExclusiveLockIsRefusedToOthersUntilItsHolderDropsIt) {
    const auto path = sandboxRoot() / "store.lock";
    // Kept in an optional so that reset() below can destroy the holder, and with it the lock, in
    // mid-test.
    auto held = std::make_optional(FileManager::lockExclusively(path));
    ASSERT_TRUE(held->ok());
    auto refused = FileManager::lockExclusively(path);
    ASSERT_FALSE(refused.ok());
    // The second attempt fails at once with this code rather than waiting for the holder.
    EXPECT_EQ(refused.error().code, EWOULDBLOCK);
    held.reset();
    EXPECT_TRUE(FileManager::lockExclusively(path).ok());
}
