#include <gtest/gtest.h>

#include <thread>

#include "platform/uikit/ApplicationDriver.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/HelperClasses/AppStateProvider.hpp"

using namespace tresk;
using platform::uikit::ApplicationDriver;

TEST(AppStateMappingTest, PlatformRawValues) {
    struct Case {
        long raw;
        AppState expected;
    } cases[] = {{0, AppState::active}, {1, AppState::inactive}, {2, AppState::background}, {3, AppState::unknown}, {-1, AppState::unknown}};
    for (const auto& c : cases) EXPECT_EQ(appStateFromPlatformRaw(c.raw), c.expected) << c.raw;
}

class AppStateProviderTest : public ovtest::PlatformFixture {};

TEST_F(AppStateProviderTest, AnsweredOnTheMainThreadAndFromAWorker) {
    AppStateProvider provider;
    auto askFromWorker = [&] {
        AppState seen = AppState::unknown;
        std::thread([&] { seen = provider.state(); }).join();
        return seen;
    };
    EXPECT_EQ(askFromWorker(), AppState::inactive);
    ApplicationDriver::finishLaunching();
    drainMain();
    EXPECT_EQ(askFromWorker(), AppState::active);
    AppState onMainThread = AppState::unknown;
    onMain([&] { onMainThread = AppStateProvider::currentState(); });
    EXPECT_EQ(onMainThread, AppState::active);
    ApplicationDriver::moveToBackground();
    drainMain();
    EXPECT_EQ(askFromWorker(), AppState::background);
}
