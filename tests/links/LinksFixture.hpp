/*
 * Builds on the platform fixture: SetUp names the sender and installs a recorder for log output,
 * and TearDown takes the recorder out again.
 */
#pragma once
// A simulated device for the hand-over suites: the sending app's identity, the shared app group
// entitled, and the library's log lines recorded.
#include <memory>
#include <string>
#include <vector>

#include "links/Source/OVLConstants.hpp"
#include "platform/foundation/AppGroupContainers.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/oslog/SystemLog.hpp"
#include "support/PlatformFixture.hpp"

namespace linkstest {

class LinksFixture : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        // The base goes first so that the settings below are made on top of its setup and not
        // undone by it.
        PlatformFixture::SetUp();
        platform::oslog::OSLog::installBackend(log_);
        platform::foundation::Sandbox::setBundleIdentifier("com.example.sender");
        platform::foundation::Sandbox::setBundleName("Sender App");
        platform::foundation::AppGroupContainers::setEntitledGroups({std::string(links::OVLOrvantaAppGroupIdentifier)});
    }
    void TearDown() override {
        // Removed before the base tears down, so the recorder does not stay installed after this
        // test.
        platform::oslog::OSLog::installBackend(nullptr);
        PlatformFixture::TearDown();
    }

    // Keeps only the library's own subsystem, so entries logged by the platform layer do not
    // disturb a count of lines.
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& entry : log_->entries())
            if (entry.subsystem == "OrvantaLinks") lines.push_back(entry.message);
        return lines;
    }

    // Created with the fixture object, which is new for each test, so a test starts with an empty
    // record.
    std::shared_ptr<platform::oslog::RecordingLogBackend> log_ = std::make_shared<platform::oslog::RecordingLogBackend>();
};

}  // namespace linkstest
