/*
 * Checks how long a vendor identifier lives: it is stable within a container and across
 * relaunches, different once the container has been deleted, and absent after being set to
 * nullopt.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/uikit/UIDevice.hpp"
#include "support/PlatformFixture.hpp"

namespace {

class VendorIdentifierTest : public ovtest::PlatformFixture {};

TEST_F(VendorIdentifierTest, OnePerAppContainerKeptAcrossLaunchesNewAfterAReinstall) {
    auto& device = platform::uikit::UIDevice::current();
    auto first = device.identifierForVendor();
    ASSERT_TRUE(first);
    EXPECT_EQ(device.identifierForVendor(), first);
    relaunch();
    EXPECT_EQ(device.identifierForVendor(), first) << "kept in the container";
    // Deleting the container directory plays the part of uninstalling the app.
    std::filesystem::remove_all(sandboxRoot() / "App");
    relaunch();
    auto reinstalled = device.identifierForVendor();
    ASSERT_TRUE(reinstalled);
    EXPECT_NE(reinstalled, first);
    device.setIdentifierForVendor(std::nullopt);
    EXPECT_FALSE(device.identifierForVendor());
}

}  // namespace
