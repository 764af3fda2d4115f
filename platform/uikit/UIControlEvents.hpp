#pragma once
// The set of control events a target-action pair answers, with the platform's bit values.
#include <cstdint>

namespace platform::uikit {

struct UIControlEvents {
    std::uint64_t rawValue = 0;

    static constexpr std::uint64_t touchDown = 1 << 0;
    static constexpr std::uint64_t touchUpInside = 1 << 6;
    static constexpr std::uint64_t touchUpOutside = 1 << 7;
    static constexpr std::uint64_t valueChanged = 1 << 12;
    static constexpr std::uint64_t primaryActionTriggered = 1 << 13;

    constexpr UIControlEvents() = default;
    constexpr UIControlEvents(std::uint64_t raw) : rawValue(raw) {}  // NOLINT: combine freely
    constexpr bool intersects(UIControlEvents other) const { return (rawValue & other.rawValue) != 0; }
    bool operator==(const UIControlEvents&) const = default;
};

}  // namespace platform::uikit
