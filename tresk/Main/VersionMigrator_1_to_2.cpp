/*
 * Carries the country code from the app-group store into the library store. A code already in the
 * library store ends the run, so a repeat after a successful copy changes nothing. The old debug
 * record is tried before the group's plain code.
 */
#include "tresk/Main/VersionMigrator_1_to_2.hpp"

#include "tresk/Main/LocationResolver.hpp"

namespace tresk {

namespace {
constexpr const char* kOldDebugCountryKey = "debug_settings_country_code";
}  // namespace

VersionMigrator_1_to_2::VersionMigrator_1_to_2(UserDefaultsRef defaults_, UserDefaultsRef sharedDefaults_)
    : defaults(std::move(defaults_)), sharedDefaults(std::move(sharedDefaults_)) {}

void VersionMigrator_1_to_2::migrate() {
    if (!defaults || !sharedDefaults) return;
    if (defaults->stringForKey(kAnalyticsCountryCodeKey)) return;  // an existing code is never overwritten

    std::optional<std::string> value;
    // The old record must be a dictionary of texts holding "country_code".
    if (auto record = sharedDefaults->objectForKey(kOldDebugCountryKey); record && record->isDictionary()) {
        // One non-text value rejects the whole record, so a code that passes is text and can be
        // dereferenced below.
        bool allTexts = true;
        for (const auto& [k, v] : *record->asDictionary()) allTexts = allTexts && v.isString();
        if (const auto* code = record->find("country_code"); allTexts && code) value = *code->asString();
    }
    if (!value) value = sharedDefaults->stringForKey(kAnalyticsCountryCodeKey);

    defaults->setObject(value ? std::optional<platform::foundation::Value>(*value) : std::nullopt, kAnalyticsCountryCodeKey);
}

}  // namespace tresk
