/*
 * Keeps the number and the current record together under one lock, so start replaces both in one
 * step; finish first takes the record out and then runs the completion once the lock is released.
 */
#include "tresk/Main/Settings/SettingsMonitoringCollector.hpp"

#include <limits>

namespace tresk {

SettingsMonitoringCollector::SettingsMonitoringCollector(Completion completion) : completion_(std::move(completion)) {}

std::shared_ptr<SettingsMonitoringMetrics> SettingsMonitoringCollector::metrics() const {
    return state_.read([](const State& s) { return s.metrics; });
}

std::int64_t SettingsMonitoringCollector::requestIndex() const {
    return state_.read([](const State& s) { return s.requestIndex; });
}

void SettingsMonitoringCollector::start() {
    state_.write([](State& s) {
        // The count stays at its largest value rather than overflowing.
        if (s.requestIndex < std::numeric_limits<std::int64_t>::max()) ++s.requestIndex;
        // The count was raised from 0 just before, so the first measurement is number 1.
        s.metrics = std::make_shared<SettingsMonitoringMetrics>(s.requestIndex);
    });
}

void SettingsMonitoringCollector::finish() {
    // Of two overlapping calls, one gets the record and the other gets null.
    auto finished = state_.write([](State& s) { return std::exchange(s.metrics, nullptr); });
    // Without a completion the record is still removed and dropped.
    if (finished && completion_) completion_(std::move(finished));
}

}  // namespace tresk
