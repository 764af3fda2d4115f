#pragma once
// Keys the facade owns that other files of the library read or write too: its preference keys
// in the library suite ("analytics_defaults") and the app-group suite, and the remote setting
// that the debug console's reset reads as well. The experiments' keys are the experiments
// manager's; the feature-switch keys are published by `Defines`.

namespace tresk {

/// Library suite: the host's segments, the ones in effect.
inline constexpr const char* kVQAnalyticsSegmentsKey = "kVQAnalyticsSegments";
/// Library and app-group suites: the host's language code.
inline constexpr const char* kLanguageCodeKey = "languageCode";
/// Library suite: the last push token the application delegate received.
inline constexpr const char* kLastKnownNotificationTokenKey = "kLastKnownNotificationToken";
/// App-group suite: the events endpoint in use.
inline constexpr const char* kAnalyticsUrlKey = "kAnalyticsUrl";
/// App-group suite: the advertising identifier, when the host allowed it.
inline constexpr const char* kAnalyticsAdvertisingIdKey = "kAnalyticsAdvertisingId";

/// Remote setting: whether request reporting is on.
inline constexpr const char* kRequestStatLogSetting = "request_stat_log";

}  // namespace tresk
