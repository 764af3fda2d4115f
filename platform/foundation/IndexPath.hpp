#pragma once
// A row's place in a sectioned list.
#include <compare>

namespace platform::foundation {

struct IndexPath {
    long section = 0;
    long row = 0;

    static constexpr IndexPath forRow(long row, long section) { return IndexPath{section, row}; }
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace platform::foundation
