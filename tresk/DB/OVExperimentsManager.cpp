/*
 * Decides which variant of an experiment applies, runs the matching block and records
 * participation once per experiment name. The variant comes from one of two stored lists or from
 * the list in memory, and recording saves the marks and posts a notification. `mutex_` guards the
 * changeable fields, and the accessors return copies, so defaults, blocks and observers are called
 * without it. `persistMutex_` is taken before `mutex_` and keeps saves of the marks in order.
 */
#include "tresk/DB/OVExperimentsManager.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "tresk/Core/Logger/RefusedCallLog.hpp"
#include "tresk/DB/Models/OVExperiment.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/SettingValueConversion.hpp"

namespace tresk {

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Gives null when the key is missing or holds no string. The pointer refers into `entry`, which
// must stay alive and unchanged while it is used.
const std::string* stringMember(const Dictionary& entry, std::string_view key) {
    auto it = entry.find(key);
    return it == entry.end() ? nullptr : it->second.asString();
}

// "trackable" holding the integer 0 (a Boolean or a real is not an integer).
bool isIntegerZero(const Dictionary& entry) {
    auto it = entry.find("trackable");
    if (it == entry.end()) return false;
    auto type = it->second.type();
    if (type != Value::Type::Integer && type != Value::Type::Unsigned) return false;
    return it->second.int64Value() == 0;
}

Dictionary participation(const std::string& name, const std::string& variant) {
    return Dictionary{{"name", Value(name)}, {"variant", Value(variant)}};
}

}  // namespace

OVExperimentsManager::OVExperimentsManager(UserDefaultsRef analyticsDefaults, UserDefaultsRef sharedDefaults,
                                           ActiveExperiments activeExperiments, std::optional<std::string> appGroupName,
                                           ExperimentList experiments)
    : analyticsDefaults_(std::move(analyticsDefaults)),
      sharedDefaults_(std::move(sharedDefaults)),
      activeExperiments_(std::move(activeExperiments)),
      appGroupName_(std::move(appGroupName)),
      experiments_(std::move(experiments)) {}

UserDefaultsRef OVExperimentsManager::sharedDefaults() const {
    std::lock_guard guard(mutex_);
    return sharedDefaults_;
}

void OVExperimentsManager::setSharedDefaults(UserDefaultsRef defaults) {
    std::lock_guard guard(mutex_);
    sharedDefaults_ = std::move(defaults);
}

OVExperimentsManager::ActiveExperiments OVExperimentsManager::activeExperiments() const {
    std::lock_guard guard(mutex_);
    return activeExperiments_;
}

void OVExperimentsManager::setActiveExperiments(ActiveExperiments active) {
    std::lock_guard guard(mutex_);
    activeExperiments_ = std::move(active);
}

std::optional<std::string> OVExperimentsManager::appGroupName() const {
    std::lock_guard guard(mutex_);
    return appGroupName_;
}

void OVExperimentsManager::setAppGroupName(std::optional<std::string> name) {
    std::lock_guard guard(mutex_);
    appGroupName_ = std::move(name);
}

OVExperimentsManager::ExperimentList OVExperimentsManager::experiments() const {
    std::lock_guard guard(mutex_);
    return experiments_;
}

void OVExperimentsManager::setExperiments(ExperimentList experiments) {
    {
        // The lock covers only the assignment, because the tracking below takes `mutex_` itself.
        // The loop runs over the parameter, so a concurrent replacement of the member does not
        // disturb it.
        std::lock_guard guard(mutex_);
        experiments_ = experiments;
    }
    for (const auto& entry : experiments) {
        auto activation = entry.find("activation_event");
        if (!entry.contains("name") || !entry.contains("variant") || activation == entry.end() ||
            activation->second != Value("app_start")) {
            continue;
        }
        // Only an explicit integer 0 opts out here; an entry with no "trackable" is still tracked.
        // `trackableExperimentsFrom` is stricter and drops such an entry.
        if (isIntegerZero(entry)) continue;
        const auto* name = stringMember(entry, "name");
        const auto* variant = stringMember(entry, "variant");
        if (!name || !variant) continue;
        auto parameters = participation(*name, *variant);
        parameters["activation_event"] = Value("app_start");
        trackExperimentParticipationOnceName(*name, parameters);
    }
}

// The order sets the precedence: the changed-variant flag wins, then the presence of an
// experiments array in the shared defaults, and only then the list in memory. Once a server lookup
// is chosen, its nullopt is final and the memory list is not tried.
std::optional<std::string> OVExperimentsManager::experimentVariantFor(const std::string& name) {
    if (analyticsDefaults_->boolForKey(kChangedExperimentVariantKey)) return getExperimentVariantFromServerFor(name);
    if (auto shared = sharedDefaults(); shared && shared->objectForKey(kExperimentsArrayKey)) {
        return getExperimentVariantFromServerFor(name);
    }
    return getExperimentVariantFor(name);
}

std::optional<std::string> OVExperimentsManager::getExperimentVariantFor(const std::string& name) {
    auto shared = sharedDefaults();
    // With an app group, the shared list replaces the one in memory before the search. This lookup
    // can therefore also record participation, since `setExperiments` tracks the "app_start"
    // entries.
    if (appGroupName() && shared) {
        if (auto list = SettingValueConversion::dictionaryList(shared->objectForKey(kAnalyticsExperimentsKey))) setExperiments(std::move(*list));
    }
    for (const auto& entry : experiments()) {
        const auto* entryName = stringMember(entry, "name");
        if (!entryName || *entryName != name) continue;
        const auto* variant = stringMember(entry, "variant");
        // The first entry with the name decides. A missing variant or "none" ends the search, even
        // if a later entry repeats the name.
        if (!variant || *variant == "none") return std::nullopt;
        return *variant;
    }
    return std::nullopt;
}

std::optional<std::string> OVExperimentsManager::getExperimentVariantFromServerFor(const std::string& name) {
    std::optional<Value> stored;
    // With an app group set, only the shared defaults are consulted; if they are missing there is
    // no fallback to the analytics defaults.
    if (appGroupName()) {
        auto shared = sharedDefaults();
        if (!shared) return std::nullopt;
        stored = shared->objectForKey(kExperimentsArrayKey);
    } else {
        stored = analyticsDefaults_->objectForKey(kExperimentsKey);
    }
    auto list = SettingValueConversion::dictionaryList(stored);
    if (!list) return std::nullopt;
    for (const auto& experiment : OVExperiment::experimentsFrom(*list)) {
        // Here the caller's name is matched against the experiment's "id", whereas the memory list
        // is matched by "name". An experiment without an id never matches.
        if (experiment->idField() != name) continue;
        if (experiment->currentVariant() == "none") return std::nullopt;
        return experiment->currentVariant();
    }
    return std::nullopt;
}

void OVExperimentsManager::runTestName(const std::string& name, const Block& original,
                                       const std::map<std::string, Block, std::less<>>& experiments,
                                       const std::optional<std::string>& appGroup) {
    // The suite is obtained before locking, and both fields then change under one lock. They stay
    // set after this call, so later lookups without an app group argument use this group too.
    if (appGroup) {
        auto suite = PlatformUserDefaults::suiteNamed(*appGroup);
        std::lock_guard guard(mutex_);
        sharedDefaults_ = suite;
        appGroupName_ = appGroup;
    }
    auto variant = experimentVariantFor(name);
    if (!variant) {
        if (original) original();
        return;
    }
    // Participation is recorded before any block runs, and also when no block matches. For variant
    // "B" with blocks only for "A" and "C", the user counts as participating in "B" although
    // nothing is run.
    trackExperimentParticipationOnceName(name, participation(name, *variant));
    if (*variant == "original") {
        if (original) original();
        return;
    }
    auto it = experiments.find(*variant);
    if (it == experiments.end() || !it->second) {
        // The original does not stand in for a missing variant: the user is in that variant.
        logRefusedCall("OVAnalytics.runTest", "the experiment \"" + name + "\" assigns the variant \"" + *variant +
                                                  "\", and no block was given for it; nothing runs");
        return;
    }
    it->second();
}

// Tracks every experiment whose "settings" array lists `key`. One element that is not a string
// disqualifies the whole array: ["color", 3] does not match "color".
void OVExperimentsManager::experimentParticipateFromSettingsName(std::string_view key) {
    for (const auto& entry : experiments()) {
        if (isIntegerZero(entry)) continue;
        auto settings = entry.find("settings");
        const auto* name = stringMember(entry, "name");
        const auto* variant = stringMember(entry, "variant");
        if (settings == entry.end() || !settings->second.isArray() || !name || !variant) continue;
        bool allStrings = true;
        bool listed = false;
        for (const auto& element : *settings->second.asArray()) {
            if (!element.isString()) allStrings = false;
            else if (*element.asString() == key) listed = true;
        }
        if (allStrings && listed) trackExperimentParticipationOnceName(*name, participation(*name, *variant));
    }
}

// Overlays the forced variants on the working list and returns the result without storing it. With
// working entry {name: "a", variant: "x"} and forced entry {id: "a", currentVariant: "y"}, the
// result holds {name: "a", variant: "y"}. The result is empty when the flag is off or either list
// cannot be read.
OVExperimentsManager::ExperimentList OVExperimentsManager::updateForceChangedExperimentsIfNeeded() {
    if (!analyticsDefaults_->boolForKey(kChangedExperimentVariantKey)) return {};
    auto working = SettingValueConversion::dictionaryList(analyticsDefaults_->objectForKey(kVQAnalyticsExperimentsKey));
    if (!working) return {};
    auto forced = SettingValueConversion::dictionaryList(analyticsDefaults_->objectForKey(kExperimentsKey));
    if (!forced) return {};
    for (const auto& entry : *forced) {
        const auto* id = stringMember(entry, "id");
        const auto* current = stringMember(entry, "currentVariant");
        if (!id || !current) continue;
        // Removing every entry of that name before appending leaves one per forced id; if an id is
        // forced twice, the later one stands. An id that was not in the working list is simply
        // added.
        std::erase_if(*working, [&](const Dictionary& e) {
            const auto* name = stringMember(e, "name");
            return name && *name == *id;
        });
        working->push_back(participation(*id, *current));
    }
    return *working;
}

void OVExperimentsManager::trackExperimentParticipationOnceName(const std::string& name, const Dictionary& parameters) {
    {
        // Held from the snapshot to the save, so a thread with an older snapshot cannot overwrite
        // a newer set of marks.
        std::lock_guard persist(persistMutex_);
        Dictionary marks;
        {
            std::lock_guard guard(mutex_);
            // `try_emplace` leaves an existing mark alone. A mark already true ends the call with
            // no save and no notification, while one stored as false is turned to true and counts
            // as the first participation.
            auto [it, inserted] = activeExperiments_.try_emplace(name, true);
            if (!inserted && it->second) return;
            it->second = true;
            for (const auto& [k, v] : activeExperiments_) marks[k] = Value(v);
        }
        analyticsDefaults_->setObject(Value(std::move(marks)), kActiveExperimentsKey);
    }
    // Posted with no lock held: the observer may call back into the library.
    platform::foundation::NotificationCenter::defaultCenter()->post(kExperimentParticipateNotification, nullptr, parameters);
}

// Reduces each entry to its name and variant, keeping only those whose "trackable" is a nonzero
// integer; a Boolean or a real does not count. No list gives nullopt, but a list with nothing
// trackable gives an empty one.
std::optional<OVExperimentsManager::ExperimentList> OVExperimentsManager::trackableExperimentsFrom(
    const std::optional<ExperimentList>& list) {
    if (!list) return std::nullopt;
    ExperimentList out;
    for (const auto& entry : *list) {
        const auto* name = stringMember(entry, "name");
        const auto* variant = stringMember(entry, "variant");
        auto trackable = entry.find("trackable");
        if (!name || !variant || trackable == entry.end()) continue;
        auto type = trackable->second.type();
        if (type != Value::Type::Integer && type != Value::Type::Unsigned) continue;
        // An unsigned number too large for int64 yields no value here, which compares unequal to
        // 0, so the entry is kept.
        if (trackable->second.int64Value() == 0) continue;
        out.push_back(participation(*name, *variant));
    }
    return out;
}

}  // namespace tresk
