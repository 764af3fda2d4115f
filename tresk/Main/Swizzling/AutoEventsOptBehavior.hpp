#pragma once
// Whether objects are auto-tracked unless switched off (the default) or only when switched on.
#include <cstdint>
#include <optional>

namespace tresk {

enum class AutoEventsOptBehavior : std::int64_t { optOut = 0, optIn = 1 };

constexpr std::optional<AutoEventsOptBehavior> autoEventsOptBehaviorFromRaw(std::int64_t raw) {
    if (raw == 0) return AutoEventsOptBehavior::optOut;
    if (raw == 1) return AutoEventsOptBehavior::optIn;
    return std::nullopt;
}

}  // namespace tresk
