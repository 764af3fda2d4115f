#pragma once
// Whether the device is a tablet.

namespace tresk {

class TabletChecking {
public:
    virtual ~TabletChecking() = default;
    /// Thread: any; off the main thread it waits for the main thread. Callback: none. Overlap: yes.
    virtual bool isTablet() = 0;
};

}  // namespace tresk
