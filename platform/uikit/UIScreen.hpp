#pragma once
// The main screen: its bounds in points and its scale (pixels per point), set by the demo or
// a test. Readable from any thread.
#include "platform/uikit/CGGeometry.hpp"

namespace platform::uikit {

class UIScreen {
public:
    static UIScreen& main();

    /// 390 x 844 points by default.
    CGSize boundsSize() const;
    /// 3 by default.
    double scale() const;

    // Driver.
    void setBoundsSize(CGSize size);
    void setScale(double scale);
};

}  // namespace platform::uikit
