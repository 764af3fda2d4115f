/*
 * Brings the simulated platform up and down around a test: the singletons are reset, the sandbox
 * is pointed at a folder, the clock is installed, and last the main loop starts on its own thread.
 * Shutdown drains and stops the loop and joins its thread before resetting anything. The drain
 * helpers wait by running an empty block with sync.
 */
#include "support/PlatformFixture.hpp"

#include <stdlib.h>

#include "platform/foundation/Sandbox.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace ovtest {

std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return made;
}

void PlatformFixture::SetUp() {
    platform::testing::resetPlatform();
    root_ = makeTemporaryFolder("ov-sandbox-");
    platform::foundation::Sandbox::setRoot(root_);
    if (useManualClock()) {
        clock_ = std::make_shared<platform::dispatch::ManualClock>();
        platform::dispatch::Clock::install(clock_);
    }
    mainThread_ = platform::dispatch::MainLoop::runOnNewThread();
}

void PlatformFixture::relaunch() {
    drainMain();
    platform::dispatch::MainLoop::stop();
    // Assigning a new thread over one that is still joinable would terminate the process.
    mainThread_.join();
    platform::testing::resetPlatform();
    platform::foundation::Sandbox::setRoot(root_);
    if (useManualClock()) {
        // The argument is evaluated before the assignment, so the old clock still supplies the
        // starting time.
        clock_ = std::make_shared<platform::dispatch::ManualClock>(clock_->now());
        platform::dispatch::Clock::install(clock_);
    }
    mainThread_ = platform::dispatch::MainLoop::runOnNewThread();
}

void PlatformFixture::TearDown() {
    drainMain();
    platform::dispatch::MainLoop::stop();
    mainThread_.join();
    platform::testing::resetPlatform();
    clock_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void PlatformFixture::onMain(const std::function<void()>& block) { platform::dispatch::DispatchQueue::main()->sync(block); }

void PlatformFixture::drainMain() { onMain([] {}); }

void PlatformFixture::drain(const platform::dispatch::QueueRef& queue) { queue->sync([] {}); }

bool PlatformFixture::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    // The condition is tested before the deadline, so even a zero timeout checks it once.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace ovtest
