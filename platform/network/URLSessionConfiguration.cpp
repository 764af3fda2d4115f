/*
 * Keeps one process-wide CA file path behind a mutex and copies it into each default configuration
 * as it is made, so a later change leaves existing configurations as they were.
 */
#include "platform/network/URLSessionConfiguration.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::network {

namespace {

// Built on first use, so a call made during another file's static initialisation finds it ready.
std::mutex& caMutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& defaultCA() {
    static auto* path = new std::optional<std::string>();  // never destroyed: sessions may be made during exit
    return *path;
}

const testing::ResetHook resetCA([] { URLSessionConfiguration::setDefaultCAFile(std::nullopt); });

}  // namespace

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration config;
    std::lock_guard lock(caMutex());
    config.caFile = defaultCA();
    return config;
}

void URLSessionConfiguration::setDefaultCAFile(std::optional<std::string> path) {
    std::lock_guard lock(caMutex());
    defaultCA() = std::move(path);
}

}  // namespace platform::network
