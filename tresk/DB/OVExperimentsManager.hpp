#pragma once
// Decides which variant of a named experiment this device runs, runs the host's code for it,
// and records participation once per experiment name: the name is marked under
// `kActiveExperimentsKey` and `kExperimentParticipateNotification` is posted. Variants come from
// the settings experiments list or, once a tester forced one, from the forced list in the
// preferences.
// Safe to call from any thread; the notification and the host's blocks run on the caller's
// thread with no lock held.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"
#include "tresk/DB/OVExperimentManaging.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"

namespace tresk {

// The experiments' preference keys and notifications. The facade, the manager and the debug
// console's experiments screen all read or write them; these are their one spelling.

/// Library suite: the settings experiments list the host or the settings last gave.
inline constexpr const char* kVQAnalyticsExperimentsKey = "kVQAnalyticsExperiments";
/// App-group suite: the same list, mirrored for the app group.
inline constexpr const char* kAnalyticsExperimentsKey = "kAnalyticsExperiments";
/// Library suite: experiment name to true, for each experiment whose participation was recorded.
inline constexpr const char* kActiveExperimentsKey = "kActiveExperiments";
/// Posted on the recording thread when participation in an experiment is first recorded; the
/// user info holds its "name" and "variant".
inline constexpr const char* kExperimentParticipateNotification = "kExperimentParticipate";

// A tester's forced variants, written by the debug console's experiments screen.
/// Library suite: true once a tester forced a variant.
inline constexpr const char* kChangedExperimentVariantKey = "changedExperimentVariant";
/// Library suite: the experiments whose variant was forced, each with its "currentVariant".
inline constexpr const char* kExperimentsKey = "kExperimentsKey";
/// App-group suite: the forced experiments, copied there when a variant is forced.
inline constexpr const char* kExperimentsArrayKey = "kExperimentsArray";
/// Library suite: the settings overrides of the forced variants.
inline constexpr const char* kSettingsWithSelectedVariantKey = "Settings_With_Selected_Variant_Key";
/// Posted on the main thread when a tester forced a variant.
inline constexpr const char* kChangedExperimentVariantNotification = "kChangedExperimentVariant";

class OVExperimentsManager final : public OVExperimentManaging {
public:
    using ExperimentList = std::vector<platform::foundation::Dictionary>;
    using ActiveExperiments = std::map<std::string, bool, std::less<>>;

    explicit OVExperimentsManager(UserDefaultsRef analyticsDefaults, UserDefaultsRef sharedDefaults = nullptr,
                                  ActiveExperiments activeExperiments = {},
                                  std::optional<std::string> appGroupName = std::nullopt,
                                  ExperimentList experiments = {});

    UserDefaultsRef sharedDefaults() const;
    void setSharedDefaults(UserDefaultsRef defaults);
    const UserDefaultsRef& analyticsDefaults() const { return analyticsDefaults_; }
    ActiveExperiments activeExperiments() const;
    void setActiveExperiments(ActiveExperiments active);
    std::optional<std::string> appGroupName() const;
    void setAppGroupName(std::optional<std::string> name);
    ExperimentList experiments() const;
    /// Stores the list, then tracks every "app_start" experiment in it (unless "trackable" is 0).
    void setExperiments(ExperimentList experiments);

    /// The forced list while a tester's choice is in force, else the settings list.
    std::optional<std::string> experimentVariantFor(const std::string& name) override;
    /// With an app group, opens and keeps its suite. No variant: `original`. A variant: tracks
    /// participation, then `original` for "original", else the block of that variant, if any.
    void runTestName(const std::string& name, const Block& original,
                     const std::map<std::string, Block, std::less<>>& experiments,
                     const std::optional<std::string>& appGroup) override;
    /// Tracks every trackable experiment whose "settings" list the key.
    void experimentParticipateFromSettingsName(std::string_view key) override;
    /// The stored settings experiments with the forced variants put in; empty while none is forced.
    ExperimentList updateForceChangedExperimentsIfNeeded();
    std::optional<std::string> getExperimentVariantFor(const std::string& name);
    std::optional<std::string> getExperimentVariantFromServerFor(const std::string& name);
    /// Marks the name, stores the marks and posts the notification, the first time only.
    void trackExperimentParticipationOnceName(const std::string& name, const platform::foundation::Dictionary& parameters);

    /// {"name", "variant"} of the entries with text name and variant and a non-zero integer
    /// "trackable"; none for none.
    static std::optional<ExperimentList> trackableExperimentsFrom(const std::optional<ExperimentList>& list);

private:
    const UserDefaultsRef analyticsDefaults_;
    mutable std::mutex mutex_;  // guards the four fields below
    UserDefaultsRef sharedDefaults_;
    ActiveExperiments activeExperiments_;
    std::optional<std::string> appGroupName_;
    ExperimentList experiments_;
    std::mutex persistMutex_;  // keeps stores of the marks in order; taken before mutex_
};

}  // namespace tresk
