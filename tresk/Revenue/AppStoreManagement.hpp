#pragma once
// How the facade drives the store manager. Both calls return at once; their work runs on the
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
};

}  // namespace tresk
