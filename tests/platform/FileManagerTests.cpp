#include <gtest/gtest.h>

#include <chrono>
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
    FileManager::setFaultInjector([file](FileManager::Operation op, const FileManager::Path& path) -> std::optional<Error> {
        if (op != FileManager::Operation::Write || path != file) return std::nullopt;
        bool stillThere = FileManager::readData(file).ok();
        FileManager::setFaultInjector(nullptr);
        if (!stillThere) return std::nullopt;
        return Error::make(platform::foundation::kPOSIXErrorDomain, 5, "Input/output error");
    });
    auto outcome = std::make_shared<std::promise<std::pair<bool, bool>>>();
    auto answer = outcome->get_future();
    std::thread([file, outcome] {
        bool first = FileManager::writeAtomically(file, std::string_view("second")).ok();
        bool second = FileManager::writeAtomically(file, std::string_view("third")).ok();
        outcome->set_value({first, second});
    }).detach();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "the file manager called its injector under its own lock and deadlocked\n");
        std::_Exit(1);
    }
    auto [first, second] = answer.get();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    auto text = FileManager::readData(file);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::string(text->begin(), text->end()), "third");
}
