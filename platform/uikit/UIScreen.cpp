/*
 * Holds the screen's size and scale as process-wide values under one mutex, so a reader on another
 * thread never sees a half-written size. A platform reset puts the defaults back. Each value is
 * locked on its own, so a caller that reads both may get them from either side of a change.
 */
#include "platform/uikit/UIScreen.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::uikit {
namespace {

constexpr CGSize kDefaultSize{390, 844};
constexpr double kDefaultScale = 3;
std::mutex gMutex;
CGSize gSize = kDefaultSize;
double gScale = kDefaultScale;

const testing::ResetHook resetScreen([] {
    std::lock_guard lock(gMutex);
    gSize = kDefaultSize;
    gScale = kDefaultScale;
});

}  // namespace

UIScreen& UIScreen::main() {
    // Never destroyed: work on other threads may still read it while the process exits.
    static auto* screen = new UIScreen;
    return *screen;
}

CGSize UIScreen::boundsSize() const {
    std::lock_guard lock(gMutex);
    return gSize;
}

double UIScreen::scale() const {
    std::lock_guard lock(gMutex);
    return gScale;
}

void UIScreen::setBoundsSize(CGSize size) {
    std::lock_guard lock(gMutex);
    gSize = size;
}

void UIScreen::setScale(double scale) {
    std::lock_guard lock(gMutex);
    gScale = scale;
}

}  // namespace platform::uikit
