/*
 * Reads the platform's application state on the main thread, whichever thread asks, and maps it to
 * the library's enum.
 */
#include "tresk/Main/HelperClasses/AppStateProvider.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/uikit/UIApplication.hpp"

namespace tresk {

AppState AppStateProvider::currentState() {
    auto read = [] { return static_cast<long>(platform::uikit::UIApplication::shared().applicationState()); };
    using platform::dispatch::DispatchQueue;
    // The main thread reads directly: waiting there for its own queue would deadlock.
    long raw = DispatchQueue::isMainThread() ? read() : DispatchQueue::main()->syncResult(read);
    return appStateFromPlatformRaw(raw);
}

}  // namespace tresk
