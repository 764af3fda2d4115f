#pragma once
// The one way the library reports a call of its public interface that it refuses (bad input, a
// call before `start()` that does nothing, a repeated call): one warning line through the shared
// logger, always shaped "<call> refused: <reason>", so a host reading its console sees which call
// had no effect and why. Safe from any thread; never called with a lock of the library held.
#include <string_view>

namespace tresk {

/// `call` as a host writes it ("OVAnalytics.configSetAnalyticsURL"); `reason` says what was
/// wrong and, where it helps, what stays in effect instead.
void logRefusedCall(std::string_view call, std::string_view reason);

}  // namespace tresk
