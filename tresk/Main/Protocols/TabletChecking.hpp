#pragma once
// Whether the device is a tablet.

namespace tresk {

class TabletChecking {
public:
    virtual ~TabletChecking() = default;
    virtual bool isTablet() = 0;
};

}  // namespace tresk
