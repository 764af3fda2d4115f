/*
 * Sets up and tears down the process-wide state that one benchmark runs in. Both constructors meet
 * in begin(), which resets the platform, points the sandbox at the root and installs a reachable
 * network before a main thread can start. The destructor ends the main loop first, then resets the
 * platform, then deletes the files.
 */
#include "bench/support/BenchDevice.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/ReachabilitySource.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace ovbench {

std::filesystem::path BenchDevice::makeTemporaryRoot() {
    // mkdtemp rewrites the X's in place, so the same string then holds the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "ov-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

BenchDevice::BenchDevice(bool withMainThread) : root_(makeTemporaryRoot()) { begin(withMainThread); }

BenchDevice::BenchDevice(std::filesystem::path root, bool withMainThread) : root_(std::move(root)), owned_(false) {
    begin(withMainThread);
}

void BenchDevice::begin(bool withMainThread) {
    platform::testing::resetPlatform();
    platform::foundation::Sandbox::setRoot(root_);
    // Uploads in the benchmarks go to a closed loopback port; the network itself is up.
    auto network = std::make_shared<platform::network::FakeReachabilitySource>();
    network->setFlags(platform::network::reachability::kReachable);
    platform::network::ReachabilitySource::install(network);
    if (!withMainThread) return;
    mainThread_ = platform::dispatch::MainLoop::runOnNewThread();
}

BenchDevice::~BenchDevice() {
    if (mainThread_.joinable()) {
        // Returns once the main loop has run the empty block; only then is the loop told to stop,
        // which lets join() return.
        platform::dispatch::DispatchQueue::main()->sync([] {});
        platform::dispatch::MainLoop::stop();
        mainThread_.join();
    }
    platform::testing::resetPlatform();
    if (owned_) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

}  // namespace ovbench
