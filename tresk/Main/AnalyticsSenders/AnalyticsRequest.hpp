#pragma once
// One upload attempt, started once by its sender.
namespace tresk {

class AnalyticsRequest {
public:
    virtual ~AnalyticsRequest() = default;
    /// Thread: the sender's queue (the analytics queue). Callback: later, on the main thread. Overlap: no (once).
    virtual void startRequest() = 0;
};

}  // namespace tresk
