#pragma once
// The application state as the library sees it.
#include <optional>

namespace tresk {

enum class AppState : int { unknown = 0, active = 1, inactive = 2, background = 3 };

/// The platform's raw application state (active 0, inactive 1, background 2) as an AppState;
/// any other value is unknown.
constexpr AppState appStateFromPlatformRaw(long raw) {
    return (raw >= 0 && raw <= 2) ? static_cast<AppState>(raw + 1) : AppState::unknown;
}

/// Thread: any; off the main thread it may wait for the main thread. Callback: none. Overlap: yes.
class AppStateProviding {
public:
    virtual ~AppStateProviding() = default;
    virtual AppState state() const = 0;
};

}  // namespace tresk
