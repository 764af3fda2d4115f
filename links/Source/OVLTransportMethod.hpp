#pragma once
// Where a handed-over payload travels. Values above the last one are accepted and store nothing.
#include <cstddef>

namespace links {

enum OVLTransportMethod : std::size_t {
    OVLTransportMethodUnspecified = 0,
    OVLTransportMethodPasteboard = 1,
    OVLTransportMethodAppGroup = 2,
};

}  // namespace links
