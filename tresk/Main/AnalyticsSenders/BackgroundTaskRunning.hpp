#pragma once
// What an upload needs from the application to keep running in the background: the app state,
// and begin / end of a background task. `application()` asks the application; `trivial()`
// reports the foreground and begins nothing (for requests built without one).
#include <cstdint>
#include <functional>
#include <memory>

namespace tresk {

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

class BackgroundTaskRunning {
public:
    virtual ~BackgroundTaskRunning() = default;
    /// Thread: the main thread. Callback: none. Overlap: no (main thread).
    virtual bool applicationIsInBackground() = 0;
    /// Begins a task named with a fresh UUID; `expirationHandler` runs if the system's background
    /// time runs out first.
    /// Thread: the main thread. Callback: later, on the main thread, never inline. Overlap: no (main thread).
    virtual BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) = 0;
    /// Thread: any. Callback: none. Overlap: yes (the application locks).
    virtual void endBackgroundTask(BackgroundTaskIdentifier identifier) = 0;

    static std::shared_ptr<BackgroundTaskRunning> trivial();
    /// The application's state and background tasks, each named with a fresh UUID.
    static std::shared_ptr<BackgroundTaskRunning> application();
};

}  // namespace tresk
