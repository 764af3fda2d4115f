#pragma once
// How the facade drives the store manager. Every call returns at once; its work runs on the
// manager's revenue-tracking queue, in the order of the calls.
namespace tresk {

/// Thread: any; the work hops to the revenue-tracking queue. Callback: none. Overlap: yes.
class AppStoreManagement {
public:
    virtual ~AppStoreManagement() = default;
    /// Fetches the listed products (restricted mode), applies the debug setting, starts observing.
    virtual void enableTracking(bool enableLogging) = 0;
    /// On: keeps or creates the transaction debug recorder. Off: drops it with its records.
    virtual void allowDebugLogging(bool enabled) = 0;
    /// Ends tracking for good, as its owner lets go of the manager: from this call on nothing
    /// is sent, an enabling still queued starts nothing, and the observers stop.
    virtual void endTracking() = 0;
};

}  // namespace tresk
