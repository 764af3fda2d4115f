#pragma once
// The application's state, askable from any thread. Off the main thread the read hops to the
// main queue and waits, so it must not be asked from a thread the main thread is waiting for.
#include "tresk/Main/HelperClasses/AppStateProviding.hpp"

namespace tresk {

class AppStateProvider final : public AppStateProviding {
public:
    /// Every instance answers the same.
    static AppState currentState();
    AppState state() const override { return currentState(); }
};

}  // namespace tresk
