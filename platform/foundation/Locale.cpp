#include "platform/foundation/Locale.hpp"

#include <unicode/uloc.h>

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

std::mutex gMutex;
std::optional<std::string> gCurrent;  // set by the driver; otherwise the process's settings
std::optional<std::vector<std::string>> gPreferred;

const testing::ResetHook resetCurrent([] {
    std::lock_guard lock(gMutex);
    gCurrent.reset();
    gPreferred.reset();
});

using Part = int32_t (*)(const char*, char*, int32_t, UErrorCode*);

std::optional<std::string> part(const std::string& identifier, Part read) {
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = read(identifier.c_str(), buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

Locale Locale::current() {
    {
        std::lock_guard lock(gMutex);
        if (gCurrent) return Locale(*gCurrent);
    }
    return Locale(uloc_getDefault());
}

void Locale::setCurrent(std::string identifier) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(identifier);
}

std::vector<std::string> Locale::preferredLanguages() {
    {
        std::lock_guard lock(gMutex);
        if (gPreferred) return *gPreferred;
    }
    Locale here = current();
    std::string tag = here.languageCode().value_or("en");
    if (auto script = here.scriptCode()) tag += "-" + *script;
    if (auto region = here.regionCode()) tag += "-" + *region;
    return {tag};
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(gMutex);
    gPreferred = std::move(languages);
}

std::optional<std::string> Locale::languageCode() const { return part(identifier_, uloc_getLanguage); }
std::optional<std::string> Locale::scriptCode() const { return part(identifier_, uloc_getScript); }
std::optional<std::string> Locale::regionCode() const { return part(identifier_, uloc_getCountry); }

}  // namespace platform::foundation
