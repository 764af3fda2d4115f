#include "platform/foundation/Locale.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

std::mutex gMutex;
std::optional<std::string> gCurrent;
std::optional<std::vector<std::string>> gPreferred;

const testing::ResetHook resetLocale([] {
    std::lock_guard lock(gMutex);
    gCurrent.reset();
    gPreferred.reset();
});

std::optional<std::string> nonEmpty(const char* text) {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::string environmentLocale() { return icu::Locale::getDefault().getName(); }

}  // namespace

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {
    // Both "zh_Hant_TW" and "zh-Hant-TW" spellings are accepted.
    std::string tag = identifier_;
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale parsed = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || parsed.isBogus()) parsed = icu::Locale(identifier_.c_str());
    if (parsed.isBogus()) return;
    language_ = nonEmpty(parsed.getLanguage());
    script_ = nonEmpty(parsed.getScript());
    region_ = nonEmpty(parsed.getCountry());
}

Locale Locale::current() {
    std::lock_guard lock(gMutex);
    return Locale(gCurrent ? *gCurrent : environmentLocale());
}

std::vector<std::string> Locale::preferredLanguages() {
    std::unique_lock lock(gMutex);
    if (gPreferred) return *gPreferred;
    lock.unlock();
    Locale here = current();
    std::string tag = here.languageCode().value_or("en");
    if (here.scriptCode()) tag += "-" + *here.scriptCode();
    if (here.regionCode()) tag += "-" + *here.regionCode();
    return {tag};
}

void Locale::setCurrent(std::string identifier) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(identifier);
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(gMutex);
    gPreferred = std::move(languages);
}

}  // namespace platform::foundation
