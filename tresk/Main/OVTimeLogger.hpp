#pragma once
// A stopwatch that adds up seconds over start and pause pairs, on the process clock. The facade
// measures each session with one; its calls come from the analytics queue and the main thread,
// so every member takes the logger's lock.
#include <mutex>

#include "tresk/OVTreskExport.hpp"

namespace tresk {

class OV_TRESK_API OVTimeLogger {
public:
    /// Starts a run; starting a running logger banks the span so far and starts again.
    void start();
    /// Ends the run under way, adding its span; does nothing when not running.
    void pause();
    /// Seconds accumulated, the running span included.
    double deltaTime() const;

    /// Seconds since 1970 at the last start; 0 while not running.
    double startTime() const;
    double passedTime() const;

private:
    mutable std::mutex mutex_;
    double startTime_ = 0;
    double passedTime_ = 0;
};

}  // namespace tresk
