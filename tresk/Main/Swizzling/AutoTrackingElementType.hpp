#pragma once
// The kind of element in auto-tracking data. Sent as a 64-bit integer so that the event data's
// JSON cleaning keeps it.
#include <cstdint>

namespace tresk {

enum class AutoTrackingElementType : std::int64_t { view = 0, button = 1 };

}  // namespace tresk
