#pragma once
// The one test-only entry point that puts every process-wide stand-in of the platform back to
// its first state. Each singleton registers its own reset next to its definition.
#include <functional>

namespace platform::testing {

/// Runs every registered reset, in registration order.
void resetPlatform();

/// Registers a reset; use through a static `ResetHook` in the singleton's source file.
void registerReset(std::function<void()> reset);

struct ResetHook {
    explicit ResetHook(std::function<void()> reset) { registerReset(std::move(reset)); }
};

}  // namespace platform::testing
