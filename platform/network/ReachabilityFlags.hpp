#pragma once
// The reachability flag bits of a network address, with the platform's values.
#include <cstdint>

namespace platform::network {

using ReachabilityFlags = std::uint32_t;

namespace reachability {
inline constexpr ReachabilityFlags kTransientConnection = 1u << 0;
inline constexpr ReachabilityFlags kReachable = 1u << 1;
inline constexpr ReachabilityFlags kConnectionRequired = 1u << 2;
inline constexpr ReachabilityFlags kConnectionOnTraffic = 1u << 3;
inline constexpr ReachabilityFlags kInterventionRequired = 1u << 4;
inline constexpr ReachabilityFlags kConnectionOnDemand = 1u << 5;
inline constexpr ReachabilityFlags kIsLocalAddress = 1u << 16;
inline constexpr ReachabilityFlags kIsDirect = 1u << 17;
inline constexpr ReachabilityFlags kIsWWAN = 1u << 18;
}  // namespace reachability

}  // namespace platform::network
