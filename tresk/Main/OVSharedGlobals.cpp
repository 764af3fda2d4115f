/*
 * Answers questions about the app version, device and language, working most answers out on demand
 * and keeping the durable ones in the analytics defaults. The device id comes from the defaults,
 * then the keychain, then a random value, and is written back to the stores that lacked it. The
 * install and update flags come from comparing the stored version text with the running one.
 * Separate mutexes cover the version flags, the device id and the language cache, so a slow
 * keychain read does not hold up the others.
 */
#include "tresk/Main/OVSharedGlobals.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/LocalizedText.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"
#include "tresk/Main/DeviceInfo.hpp"
#include "tresk/Main/HelperClasses/KeychainHelper.hpp"
#include "tresk/Main/OVAdvertisingId.hpp"

namespace tresk {

using platform::foundation::Date;
using platform::foundation::Value;

namespace {

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// the two apart.
std::string bundleText(const char* key) {
    auto value = platform::foundation::Bundle::main().objectForInfoDictionaryKey(key);
    return value && value->isString() ? *value->asString() : std::string();
}

/// A random (version 4) UUID in lower-case canonical text.
std::string randomUUIDText() {
    std::string text = platform::foundation::UUID().uuidString();
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Where the keychain-read deadlines run; kept apart from the global queue so that a busy pool
// can never hold a deadline back.
platform::dispatch::QueueRef deadlineQueue() {
    // Never destroyed, like the library's other queues: destroying a queue waits for its work.
    static const auto* queue = new platform::dispatch::QueueRef(platform::dispatch::DispatchQueue::make("OVSharedGlobals.keychainDeadline"));
    return *queue;
}

// What the keychain reader hands to the waiting caller. Shared by both, so a reader that
// answers after the deadline writes into a hand-over nobody reads any more.
struct KeychainHandover {
    std::mutex mutex;
    std::condition_variable cv;
    bool settled = false;
    std::optional<std::string> value;

    // The first answer wins, whether it comes from the reader or the deadline. Once settled is
    // true, value is never written again.
    void settle(std::optional<std::string> answer) {
        {
            std::lock_guard lock(mutex);
            if (settled) return;  // too late: dropped
            settled = true;
            value = std::move(answer);
        }
        cv.notify_all();
    }
};

}  // namespace

OVSharedGlobals::OVSharedGlobals(UserDefaultsRef analyticsDefaults_)
    : analyticsDefaults(std::move(analyticsDefaults_)), currentVersion_(bundleText(platform::foundation::kCFBundleShortVersionStringKey)) {}

// ---- install and update state

void OVSharedGlobals::setupAppState() {
    // stateMutex_ is not recursive, so callers must not hold it here; isNewInstall and isNewUpdate
    // lock it again only after this returns.
    std::lock_guard lock(stateMutex_);
    if (appStateIsDecided) return;
    auto stored = analyticsDefaults->stringForKey(kTreskOldVersionKey);
    const std::string current = "Version " + currentVersion_;
    // With "Version 2.1" running, nothing stored means a new install, "Version 2.0" stored means
    // an update, and "Version 2.1" stored leaves both flags false. The test is plain inequality,
    // so going back to a lower version counts as an update too.
    if (!stored || stored->empty()) newInstall = true;
    if (stored == current) {
        appStateIsDecided = true;
        return;
    }
    // Storing the new text means the next launch finds both texts equal, so the flags hold for
    // this process only.
    analyticsDefaults->setObject(Value(current), kTreskOldVersionKey);
    analyticsDefaults->synchronize();
    if (!newInstall) newUpdate = true;
    appStateIsDecided = true;
}

bool OVSharedGlobals::isNewInstall() {
    setupAppState();
    std::lock_guard lock(stateMutex_);
    return newInstall;
}

bool OVSharedGlobals::isNewUpdate() {
    setupAppState();
    std::lock_guard lock(stateMutex_);
    return newUpdate;
}

std::optional<Date> OVSharedGlobals::appUpdateDate() {
    {
        std::lock_guard lock(stateMutex_);
        // newUpdate is set only by setupAppState, which this method does not run; until
        // isNewInstall or isNewUpdate has been called, the answer is none.
        if (!newUpdate) return std::nullopt;
    }
    Date now = Date::now();
    // Each call during an updated run overwrites the stored date with the present moment, kept as
    // a millisecond count in text, unlike the formatted install date.
    analyticsDefaults->setObject(Value(std::to_string(static_cast<std::int64_t>(now.milliseconds()))), OV_ANALYTICS_UPDATED_DATE);
    return now;
}

Date OVSharedGlobals::appInstallDate() {
    if (auto stored = analyticsDefaults->stringForKey(OV_ANALYTICS_INSTALLED_DATE)) {
        // A dash marks the formatted form; text without one is read as a timestamp and rewritten
        // formatted, so later calls take the first branch.
        if (stored->find('-') != std::string::npos) {
            if (auto date = SharedDateFormatter::date(*stored)) return *date;
        } else if (auto date = dateFromTimestamp(*stored)) {
            analyticsDefaults->setObject(Value(SharedDateFormatter::string(*date)), OV_ANALYTICS_INSTALLED_DATE);
            return *date;
        }
    }
    // Absent or unreadable: this moment becomes the install date.
    Date now = Date::now();
    analyticsDefaults->setObject(Value(SharedDateFormatter::string(now)), OV_ANALYTICS_INSTALLED_DATE);
    return now;
}

// ---- device

std::int64_t OVSharedGlobals::dpi() { return DeviceInfo::shared()->dpi(); }

std::string OVSharedGlobals::platformString() { return DeviceInfo::shared()->platformString(); }

std::string OVSharedGlobals::versionString() { return bundleText(platform::foundation::kCFBundleVersionKey); }

std::string OVSharedGlobals::deviceId() {
    // Held through the whole resolution, including the keychain wait, so that callers arriving
    // together get the same id instead of each making one.
    std::lock_guard lock(deviceIdMutex_);
    if (kOVDeviceId) return kOVDeviceId->value;

    kOVDeviceId = DeviceIdentifier::make(analyticsDefaults->stringForKey(kTreskDeviceIdKey));
    if (kOVDeviceId) {
        // Copies the id to the keychain, from which it can be recovered if the defaults lose it.
        saveDeviceIdToKeychain(kOVDeviceId->value);
        return kOVDeviceId->value;
    }

    if (auto fromKeychain = readKeychainDeviceId(); fromKeychain && !fromKeychain->empty()) {
        // The keychain text is taken as it stands, typed raw, without passing through
        // DeviceIdentifier::make; storing it in the defaults spares later launches the keychain
        // read.
        kOVDeviceId = DeviceIdentifier(*fromKeychain, DeviceIdentifier::TreskIdentifierType::raw(*fromKeychain));
        analyticsDefaults->setObject(Value(*fromKeychain), kTreskDeviceIdKey);
        return kOVDeviceId->value;
    }

    // The prefix plus the 36 characters of a UUID gives an id of 41 characters.
    kOVDeviceId = DeviceIdentifier("rand_" + randomUUIDText(), DeviceIdentifier::TreskIdentifierType::ovFormat());
    analyticsDefaults->setObject(Value(kOVDeviceId->value), kTreskDeviceIdKey);
    saveDeviceIdToKeychain(kOVDeviceId->value);
    return kOVDeviceId->value;
}

// Races a keychain read against a timer, both settling one hand-over. A timeout looks the same to
// the caller as an empty keychain, and the late reader is not stopped, only ignored.
std::optional<std::string> OVSharedGlobals::readKeychainDeviceId() {
    auto handover = std::make_shared<KeychainHandover>();
    const std::string account = kTreskDeviceIdKey;
    platform::dispatch::DispatchQueue::global()->async([handover, account] { handover->settle(KeychainHelper::getDataId(account)); });
    // The deadline goes through the process clock like every other delay.
    auto deadline = deadlineQueue()->asyncAfter(kKeychainReadTimeout, [handover] { handover->settle(std::nullopt); });

    std::unique_lock lock(handover->mutex);
    // The predicate covers an answer that arrives before the wait begins as well as spurious
    // wake-ups.
    handover->cv.wait(lock, [&] { return handover->settled; });
    deadline->cancel();
    return handover->value;
}

void OVSharedGlobals::saveDeviceIdToKeychain(const std::string& value) {
    // The block captures copies of the key and value and never touches this object, so it may
    // outlive it. The caller does not learn whether the save worked.
    platform::dispatch::DispatchQueue::global()->async(
        [account = kTreskDeviceIdKey, value] { KeychainHelper::saveToKeychainId(account, value); });
}

// ---- advertising and language

bool OVSharedGlobals::trackingEnabled() { return OVAdvertisingId::isTrackingAllowed(); }

std::optional<std::string> OVSharedGlobals::idForAdvertisers() {
    // Both the host's permission and the tracking permission must hold before the identifier is
    // even requested; an empty one is reported as none.
    if (!analyticsDefaults->boolForKey(kAnalyticsIDFAAllowedKey)) return std::nullopt;
    if (!trackingEnabled()) return std::nullopt;
    auto id = OVAdvertisingId::idForAdvertisers();
    if (id.empty()) return std::nullopt;
    return id;
}

std::optional<std::string> OVSharedGlobals::preferredLanguageCodeLocale(const platform::foundation::Locale& locale) {
    bool traditionalChinese = locale.scriptCode() == "Hant";
    if (!traditionalChinese) {
        auto preferred = platform::foundation::Locale::preferredLanguages();
        // The first preferred language is consulted only when the locale's own script is not Hant.
        // A locale with language "zh" and no script, with "zh-Hant-TW" preferred first, gives
        // "zh-Hant".
        traditionalChinese = !preferred.empty() && platform::foundation::LocalizedText::localizedStandardContains(preferred.front(), "Hant");
    }
    auto language = locale.languageCode();
    if (!traditionalChinese || !language) return language;
    return *language + "-Hant";
}

std::string OVSharedGlobals::languageCode() {
    // Asked for every event: worked out again only when the locale or the first preferred
    // language changed.
    auto locale = platform::foundation::Locale::autoupdatingCurrent();
    auto preferred = platform::foundation::Locale::preferredLanguages();
    std::string key = locale.identifier() + '\n' + (preferred.empty() ? std::string() : preferred.front());
    static std::mutex mutex;
    // Never destroyed, so calls made while the process shuts down still find a valid cache.
    static auto* cached = new std::pair<std::string, std::string>;
    {
        std::lock_guard lock(mutex);
        if (!cached->first.empty() && cached->first == key) return cached->second;
    }
    // Worked out without the lock, so two threads may both compute it after a change; key and code
    // are then replaced together under the lock.
    auto code = preferredLanguageCodeLocale(locale).value_or("unknown");
    std::lock_guard lock(mutex);
    *cached = {std::move(key), code};
    return code;
}

}  // namespace tresk
