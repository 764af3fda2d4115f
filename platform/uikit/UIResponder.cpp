#include "platform/uikit/UIResponder.hpp"

#include "platform/testing/PlatformReset.hpp"

namespace platform::uikit {
namespace {

// Main thread only; a responder clears it when it goes away, so it never dangles.
UIResponder* gFirstResponder = nullptr;
const testing::ResetHook resetFirstResponder([] { gFirstResponder = nullptr; });

}  // namespace

UIResponder::~UIResponder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

bool UIResponder::becomeFirstResponder() {
    gFirstResponder = this;
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

bool UIResponder::isFirstResponder() const { return gFirstResponder == this; }

}  // namespace platform::uikit
