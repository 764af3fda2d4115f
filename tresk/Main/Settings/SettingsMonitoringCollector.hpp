#pragma once
// Numbers the settings measurements, holds the one in progress and hands it to its sink when
// it finishes.
#include <cstdint>
#include <functional>
#include <memory>

#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Main/Settings/SettingsMonitoringMetrics.hpp"

namespace tresk {

/// Thread: any. Callback: `finish`'s sink inline, outside the lock. Overlap: yes (locked).
class SettingsMonitoringCollecting {
public:
    virtual ~SettingsMonitoringCollecting() = default;
    virtual std::shared_ptr<SettingsMonitoringMetrics> metrics() const = 0;
    virtual void start() = 0;
    virtual void finish() = 0;
};

class SettingsMonitoringCollector final : public SettingsMonitoringCollecting {
public:
    using Completion = std::function<void(std::shared_ptr<SettingsMonitoringMetrics>)>;

    explicit SettingsMonitoringCollector(Completion completion);

    /// The record of the measurement in progress, or nullptr.
    std::shared_ptr<SettingsMonitoringMetrics> metrics() const override;
    /// Begins a measurement with the next number; an unfinished one is dropped unreported.
    void start() override;
    /// Takes the current record out and hands it to the sink; nothing when there is none.
    void finish() override;

    std::int64_t requestIndex() const;

private:
    struct State {
        std::shared_ptr<SettingsMonitoringMetrics> metrics;
        std::int64_t requestIndex = 0;
    };
    Protected<State> state_;
    const Completion completion_;
};

}  // namespace tresk
