#pragma once
// The base of every suite that touches the platform: a fresh sandbox root in a temporary folder,
// a manual clock, a main thread that runs the main loop, and every platform singleton reset
// before and after the test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace ovtest {

class PlatformFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The temporary root of this test's simulated device.
    const std::filesystem::path& sandboxRoot() const { return root_; }
    platform::dispatch::ManualClock& clock() { return *clock_; }

    /// Runs `block` on the main thread and waits for it.
    void onMain(const std::function<void()>& block);
    /// Waits until everything queued on the main queue so far has run.
    void drainMain();
    /// Waits until everything queued on `queue` so far has run.
    static void drain(const platform::dispatch::QueueRef& queue);

    /// A new process over the same sandbox: the main loop stops, every platform singleton is
    /// reset (pending preference writes are saved, as at exit), and the clock goes on from now.
    void relaunch();

    /// Polls `condition` (for real I/O such as loopback HTTP, never for the library's timers).
    static bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    /// Overridable: a suite that wants real time returns false.
    virtual bool useManualClock() const { return true; }

private:
    std::filesystem::path root_;
    std::shared_ptr<platform::dispatch::ManualClock> clock_;
    std::thread mainThread_;
};

/// A fresh empty folder under the system's temporary folder.
std::filesystem::path makeTemporaryFolder(const std::string& prefix);

}  // namespace ovtest
