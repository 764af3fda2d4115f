/*
 * Banks the span since startTime_ into passedTime_ whenever a run ends or restarts, with a
 * startTime_ of 0 marking a stopped logger.
 */
#include "tresk/Main/OVTimeLogger.hpp"

#include "platform/dispatch/Clock.hpp"

namespace tresk {

namespace {
double now() { return platform::dispatch::Clock::current()->now(); }
}  // namespace

void OVTimeLogger::start() {
    const double at = now();
    std::lock_guard lock(mutex_);
    if (startTime_ > 0) passedTime_ += at - startTime_;
    startTime_ = at;
}

void OVTimeLogger::pause() {
    const double at = now();
    std::lock_guard lock(mutex_);
    if (startTime_ == 0) return;
    passedTime_ += at - startTime_;
    startTime_ = 0;
}

double OVTimeLogger::deltaTime() const {
    const double at = now();
    std::lock_guard lock(mutex_);
    // Reads without banking: with 5 seconds passed, a start at 100 and now at 103, the result is 8
    // and the run continues.
    return startTime_ > 0 ? passedTime_ + (at - startTime_) : passedTime_;
}

double OVTimeLogger::startTime() const {
    std::lock_guard lock(mutex_);
    return startTime_;
}

double OVTimeLogger::passedTime() const {
    std::lock_guard lock(mutex_);
    return passedTime_;
}

}  // namespace tresk
