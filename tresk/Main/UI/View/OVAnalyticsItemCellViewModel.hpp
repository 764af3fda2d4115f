#pragma once
// One row of a debug console list: a title line and the details below it.
#include <string>

namespace tresk {

struct OVAnalyticsItemCellViewModel {
    std::string title;
    std::string subtitle;
    bool operator==(const OVAnalyticsItemCellViewModel&) const = default;
};

}  // namespace tresk
