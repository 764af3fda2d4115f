/*
 * Checks how a hardware identifier becomes a device name and a dpi, and which answers the shared
 * device object keeps. The model is tested directly from strings, then through the kernel value
 * hw.machine, which is read once. The tablet answer is the opposite case: it follows the current
 * interface idiom at each call, from any thread.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/device/Sysctl.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/DeviceInfo.hpp"

namespace {

using tresk::DeviceInfo;

class DeviceInfoTest : public ovtest::PlatformFixture {};

TEST(DeviceInfoModel, TableLookup) {
    struct Case {
        const char* platform;
        const char* name;
        std::int64_t dpi;
    };
    // Rows cover exact matches, the prefix rule, simulators and unknown devices. "iPhone5,3" and
    // "iPhone5,9" share a prefix, yet the first is a 5c because the table is asked first.
    // "iPhone13,31" must not match "iPhone13,3", and case matters. Unknown identifiers are
    // repeated in the name, with a dpi of 10.
    const Case cases[] = {
        {"iPhone13,3", "iPhone 12 Pro", 460},
        {"iPad8,1", "iPad Pro 11-inch", 264},
        {"iPad8,4", "iPad Pro 11-inch", 264},
        {"iPad13,10", "iPad Pro 12.9-inch (5th Gen)", 264},
        {"iPhone1,1", "iPhone 1G", 132},
        {"iPhone1,2", "iPhone 3G", 163},
        {"iPhone6,1", "iPhone 5s", 326},
        {"iPad6,7", "iPad Pro 12.9-inch)", 264},
        {"iPhone6,3", "iPhone 5", 326},   // prefix rule
        {"iPhone5,9", "iPhone 5", 326},   // prefix rule
        {"iPhone5,3", "iPhone 5c", 326},  // the table before the prefix rule
        {"x86_64", "Simulator", 10},
        {"arm64", "Simulator", 10},
        {"iPhone15,4", "Unknown iOS device iPhone15,4", 10},
        {"iphone6,1", "Unknown iOS device iphone6,1", 10},
        {"iPad6,1", "Unknown iOS device iPad6,1", 10},
        {"iPhone13,31", "Unknown iOS device iPhone13,31", 10},
        {"iPhone13", "Unknown iOS device iPhone13", 10},
        {"", "Unknown iOS device ", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        DeviceInfo::Model model(c.platform);
        EXPECT_EQ(model.name, c.name);
        EXPECT_EQ(model.dpi, c.dpi);
    }
}

TEST_F(DeviceInfoTest, ModelComesFromTheKernelOnceAndStays) {
    // Has to be set before the model is first read, since that reading is the one that stays.
    platform::device::Sysctl::setValue("hw.machine", "iPhone13,3");
    auto info = DeviceInfo::shared();
    std::vector<std::future<std::pair<std::string, std::int64_t>>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::async(std::launch::async, [info] { return std::make_pair(info->platformString(), info->dpi()); }));
    for (auto& r : readers) EXPECT_EQ(r.get(), std::make_pair(std::string("iPhone 12 Pro"), std::int64_t{460}));
    platform::device::Sysctl::setValue("hw.machine", "iPad8,1");
    EXPECT_EQ(info->platformString(), "iPhone 12 Pro") << "kept for the process";
    EXPECT_EQ(DeviceInfo::shared(), info);
}

TEST_F(DeviceInfoTest, MissingKernelValueIsAnUnknownDevice) {
    // An absent value behaves like the empty identifier in the table above, which is why the
    // expected name ends in a space.
    platform::device::Sysctl::setValue("hw.machine", std::nullopt);
    auto info = DeviceInfo::shared();
    EXPECT_EQ(info->platformString(), "Unknown iOS device ");
    EXPECT_EQ(info->dpi(), 10);
}

TEST_F(DeviceInfoTest, IsTabletAskedFromAWorkerHopsToTheMainThread) {
    platform::uikit::UIDevice::current().setUserInterfaceIdiom(platform::uikit::UIUserInterfaceIdiom::pad);
    auto info = DeviceInfo::shared();
    bool fromWorker = false;
    std::thread worker([&] { fromWorker = info->isTablet(); });
    worker.join();
    EXPECT_TRUE(fromWorker);

    bool mainAnswer = false;
    // Already on the main thread, the call has to answer directly: waiting there for a block
    // queued to the same thread would never end.
    onMain([&] { mainAnswer = info->isTablet(); });
    EXPECT_TRUE(mainAnswer);

    // The same info object is asked again, so the changed answer shows that the idiom is not
    // cached as the model is.
    platform::uikit::UIDevice::current().setUserInterfaceIdiom(platform::uikit::UIUserInterfaceIdiom::phone);
    EXPECT_FALSE(info->isTablet()) << "read at every call";
}

}  // namespace
