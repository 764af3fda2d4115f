/*
 * Answers which locale and which languages are in force, and splits a locale identifier into
 * language, script and region through ICU. A value stored by a setter wins; without one, the
 * locale is ICU's default and the language list is a single tag built from the current locale's
 * parts. The stored values share one record guarded by gMutex, while the parts go through a cache
 * with a mutex of its own.
 */
#include "platform/foundation/Locale.hpp"

#include <unicode/uloc.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

std::mutex gMutex;
// Never destroyed: work on other threads may still reach it while the process exits.
struct Overrides {
    std::optional<std::string> current;  // set by the driver; otherwise the process's settings
    std::optional<std::vector<std::string>> preferred;
};

Overrides& overrides() {
    static auto* o = new Overrides;
    return *o;
}

const testing::ResetHook resetCurrent([] {
    std::lock_guard lock(gMutex);
    overrides().current.reset();
    overrides().preferred.reset();
});

using Part = int32_t (*)(const char*, char*, int32_t, UErrorCode*);

// A part the identifier lacks comes back with length zero and becomes nullopt, as does any ICU
// failure: "fr_FR" has no script.
std::optional<std::string> readPart(const std::string& identifier, Part read) {
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = read(identifier.c_str(), buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// A locale's parts never change, and events ask for them all the time: each is read from ICU
// once per identifier.
std::optional<std::string> part(const std::string& identifier, Part read) {
    static std::mutex mutex;
    static auto* known = new std::map<std::pair<std::string, Part>, std::optional<std::string>>;
    std::lock_guard lock(mutex);
    // The reading function belongs to the key, so "fr_FR" has separate entries for its language,
    // script and region. Absent parts are cached too, as nullopt.
    auto key = std::make_pair(identifier, read);
    auto it = known->find(key);
    if (it == known->end()) {
        // Bounds the cache: a new key that finds more than 256 entries empties it first, so it
        // never holds more than 257. Results are returned by copy, so clearing leaves earlier ones
        // intact.
        if (known->size() > 256) known->clear();  // identifiers come from settings: few in practice
        it = known->emplace(std::move(key), readPart(identifier, read)).first;
    }
    return it->second;
}

}  // namespace

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

Locale Locale::current() {
    {
        std::lock_guard lock(gMutex);
        if (overrides().current) return Locale(*overrides().current);
    }
    return Locale(uloc_getDefault());
}

void Locale::setCurrent(std::string identifier) {
    std::lock_guard lock(gMutex);
    overrides().current = std::move(identifier);
}

std::vector<std::string> Locale::preferredLanguages() {
    {
        std::lock_guard lock(gMutex);
        if (overrides().preferred) return *overrides().preferred;
    }
    // current() takes gMutex itself and std::mutex is not recursive, so the lock above must be
    // released by now.
    Locale here = current();
    // "zh_Hant_TW" gives "zh-Hant-TW"; an identifier with no language, such as "_US", gives
    // "en-US".
    std::string tag = here.languageCode().value_or("en");
    if (auto script = here.scriptCode()) tag += "-" + *script;
    if (auto region = here.regionCode()) tag += "-" + *region;
    return {tag};
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(gMutex);
    overrides().preferred = std::move(languages);
}

std::optional<std::string> Locale::languageCode() const { return part(identifier_, uloc_getLanguage); }
std::optional<std::string> Locale::scriptCode() const { return part(identifier_, uloc_getScript); }
std::optional<std::string> Locale::regionCode() const { return part(identifier_, uloc_getCountry); }

}  // namespace platform::foundation
