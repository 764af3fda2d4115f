/*
 * Holds typed preference values in memory and mirrors each suite to a JSON file in which every
 * value carries a tag for its kind. Suites come from a registry that builds an instance on the
 * first request for a name, loading its file, and hands the same one out afterwards. Reads copy a
 * value out through lookup and convert the copy. Setters go through store, which marks the suite
 * dirty and queues a save unless one is pending. A save encodes a snapshot, so the value lock is
 * free while the disk is busy; where both locks are needed, saveMutex_ comes before mutex_.
 */
#include "platform/foundation/UserDefaults.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/HexEncoding.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/oslog/SystemLog.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

const oslog::OSLog& log() {
    // Never destroyed: the exit handler's save may still have to log.
    static const auto* instance = new oslog::OSLog("platform.foundation", "UserDefaults");
    return *instance;
}

// Process-wide suites by name. Leaked on purpose: the exit handler still needs it after static
// destructors may have run.
struct Registry {
    // Guards the two collections below, not the values inside a suite, which have their own lock.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UserDefaults>, std::less<>> suites;
    // Names that suiteNamed refuses. An instance already built for such a name stays in suites and
    // is handed out again once the name is allowed.
    std::set<std::string, std::less<>> unavailable;
    dispatch::QueueRef writer = dispatch::DispatchQueue::make("platform.UserDefaults.persistence");
};

// The static initialiser runs once even when threads race here, so the exit handler is registered
// a single time, together with the first use of the registry.
Registry& registry() {
    static Registry* instance = [] {
        auto* r = new Registry;
        std::atexit([] { UserDefaults::flushAll(); });
        return r;
    }();
    return *instance;
}

// A relaunch: what is pending is written (as at process exit), then every suite is forgotten.
const testing::ResetHook resetSuites([] {
    // This has to come before the lock below: flushAll takes the same mutex, which is not
    // recursive, and would deadlock under it.
    UserDefaults::flushAll();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // An instance that a caller still holds lives on apart from the registry, while the next
    // request for its name builds a new one from the file.
    r.suites.clear();
    r.unavailable.clear();
});

// ---- the file format: every value tagged with its kind, so nothing changes kind on a relaunch

std::string realText(double v) {
    // Without a precision argument to_chars gives the shortest text that reads back as the same
    // double, so 0.1 becomes "0.1" and no digits are lost over a save and a load.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Accepts the text only when all of it is a number: "1.5" gives 1.5, while "1.5x", an empty text
// or a number out of range gives none. from_chars ignores the locale, so the decimal separator
// stays a point.
std::optional<double> parseReal(std::string_view text) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The whole text must be an integer that fits T. For the unsigned case "-1" is refused, because
// from_chars takes no minus sign there, and an overflow is refused rather than wrapped.
template <typename T>
std::optional<T> parseInteger(std::string_view text) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Wraps the payload in a dictionary of exactly one entry, the shape that decode insists on.
Value tagged(const char* tag, Value payload) { return Value(Dictionary{{tag, std::move(payload)}}); }

// Turns a value into its file form, recursing into containers: the integer 5 becomes {"int":"5"},
// and an array holding it becomes {"array":[{"int":"5"}]}. Numbers travel as text, so their range
// and kind do not depend on how JSON treats numbers. A new kind needs a case here and a matching
// one in decode.
Value encode(const Value& v) {
    switch (v.type()) {
        case Value::Type::Bool: return tagged("bool", v);
        case Value::Type::Integer: return tagged("int", std::to_string(*v.int64Value()));
        case Value::Type::Unsigned: return tagged("uint", std::to_string(*v.uint64Value()));
        case Value::Type::Real: return tagged("real", realText(*v.doubleValue()));
        case Value::Type::String: return tagged("string", v);
        case Value::Type::Date: return tagged("date", realText(v.asDate()->timeIntervalSince1970));
        case Value::Type::Data: return tagged("data", HexEncoding::encode(*v.asData()));
        case Value::Type::URL: return tagged("url", v.asURL()->absoluteString());
        case Value::Type::Array: {
            Array out;
            for (const auto& e : *v.asArray()) out.push_back(encode(e));
            return tagged("array", std::move(out));
        }
        case Value::Type::Dictionary: {
            Dictionary out;
            for (const auto& [k, e] : *v.asDictionary()) out.emplace(k, encode(e));
            return tagged("dict", std::move(out));
        }
        case Value::Type::Null:
        case Value::Type::Object: break;  // never stored (see normalised)
    }
    return Value();
}

// The inverse of encode. A node that is not a dictionary of one entry, an unknown tag, a payload
// of the wrong kind or a text that does not parse all end in none; {"int":"12x"}, for example,
// matches its tag, fails in parseInteger and falls through to the last return.
std::optional<Value> decode(const Value& node) {
    const auto* dict = node.asDictionary();
    if (!dict || dict->size() != 1) return std::nullopt;
    const auto& [tag, payload] = *dict->begin();
    const std::string* text = payload.asString();
    if (tag == "bool" && payload.isBool()) return payload;
    if (tag == "string" && text) return payload;
    if (tag == "int" && text) {
        if (auto i = parseInteger<std::int64_t>(*text)) return Value::number(*i);
    } else if (tag == "uint" && text) {
        if (auto u = parseInteger<std::uint64_t>(*text)) return Value::unsignedInteger(*u, NumberWidth::Boxed);
    } else if (tag == "real" && text) {
        if (auto d = parseReal(*text)) return Value::number(*d);
    } else if (tag == "date" && text) {
        if (auto d = parseReal(*text)) return Value(Date{*d});
    } else if (tag == "data" && text) {
        if (auto d = HexEncoding::decode(*text)) return Value(std::move(*d));
    } else if (tag == "url" && text) {
        if (auto u = URL::fromString(*text)) return Value(std::move(*u));
    } else if (tag == "array" && payload.isArray()) {
        Array out;
        for (const auto& e : *payload.asArray()) {
            auto decoded = decode(e);
            // One damaged element rejects the whole array, since leaving it out would shift the
            // positions of those after it.
            if (!decoded) return std::nullopt;
            out.push_back(std::move(*decoded));
        }
        return Value(std::move(out));
    } else if (tag == "dict" && payload.isDictionary()) {
        Dictionary out;
        for (const auto& [k, e] : *payload.asDictionary()) {
            auto decoded = decode(e);
            // The same holds for dictionaries, so damage deep inside a value drops the entire
            // top-level entry in load.
            if (!decoded) return std::nullopt;
            out.emplace(k, std::move(*decoded));
        }
        return Value(std::move(out));
    }
    return std::nullopt;
}

/// The value as a stored property list: numbers become platform number objects (what a read
/// after a relaunch gives too); none when something in it is no property-list value.
std::optional<Value> normalised(const Value& v) {
    // Works through containers recursively and builds a new value, leaving the caller's untouched.
    // A null or an object at any depth makes the result none, so a container is accepted whole or
    // not at all.
    switch (v.type()) {
        case Value::Type::Null:
        case Value::Type::Object: return std::nullopt;
        case Value::Type::Integer: return Value::number(*v.int64Value());
        case Value::Type::Unsigned: return Value::unsignedInteger(*v.uint64Value(), NumberWidth::Boxed);
        case Value::Type::Real: return Value::number(*v.doubleValue());
        case Value::Type::Array: {
            Array out;
            for (const auto& e : *v.asArray()) {
                auto n = normalised(e);
                if (!n) return std::nullopt;
                out.push_back(std::move(*n));
            }
            return Value(std::move(out));
        }
        case Value::Type::Dictionary: {
            Dictionary out;
            for (const auto& [k, e] : *v.asDictionary()) {
                auto n = normalised(e);
                if (!n) return std::nullopt;
                out.emplace(k, std::move(*n));
            }
            return Value(std::move(out));
        }
        default: return v;
    }
}

std::filesystem::path fileFor(std::string_view name) {
    // The name comes from the host: encoded so that it can never leave its folder.
    const std::string safe = percentEncode(name, "");
    const std::string file = safe + ".prefs.json";
    // The prefix is tested on the raw name, while both the folder and the file use the encoded
    // one.
    if (name.starts_with("group.")) return Sandbox::appGroupsRoot() / safe / "Library" / "Preferences" / file;
    return Sandbox::preferences() / file;
}

std::string_view trimmedLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
    return text;
}

// The numeric prefix of a text ("12abc" gives 12), as the platform's text-to-number reads do.
double leadingNumber(std::string_view text) {
    text = trimmedLeft(text);
    // from_chars accepts a leading minus but no plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    // The result of the call is not needed: without a number at the front, or with one out of
    // range, v keeps its 0. Text such as "inf" does parse, which is why the return checks for a
    // finite value.
    std::from_chars(text.data(), text.data() + text.size(), v);
    return std::isfinite(v) ? v : 0;
}

}  // namespace

// ---- the process-wide suites

namespace {

// Looks up or builds the instance for a name, all under the registry lock, so two threads asking
// at once get the same object. Two instances would keep separate values and overwrite each other's
// file. The price is that the first request for a name reads its file while other lookups wait.
std::shared_ptr<UserDefaults> sharedSuite(std::string_view name, bool refusable) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The refusal is checked before the lookup, so a name made unavailable gives null even when
    // its suite is already built.
    if (name.empty() || (refusable && r.unavailable.count(name))) return nullptr;
    auto it = r.suites.find(name);
    if (it != r.suites.end()) return it->second;
    auto suite = std::make_shared<UserDefaults>(std::string(name), fileFor(name));
    r.suites.emplace(std::string(name), suite);
    return suite;
}

}  // namespace

// The app's own suite ignores the list of unavailable names, hence the false.
std::shared_ptr<UserDefaults> UserDefaults::standard() { return sharedSuite(Sandbox::bundleIdentifier(), false); }

std::shared_ptr<UserDefaults> UserDefaults::suiteNamed(std::string_view name) { return sharedSuite(name, true); }

// Affects later calls of suiteNamed; pointers handed out earlier keep working.
void UserDefaults::setSuiteAvailable(std::string_view name, bool available) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (available) {
        r.unavailable.erase(std::string(name));
    } else {
        r.unavailable.emplace(name);
    }
}

void UserDefaults::flushAll() {
    std::vector<std::shared_ptr<UserDefaults>> suites;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // The copied pointers keep the suites alive once the lock is released, so saving to disk
        // does not hold up threads that ask for a suite.
        for (auto& [name, suite] : r.suites) suites.push_back(suite);
    }
    for (auto& suite : suites) suite->save();
}

UserDefaults::UserDefaults(std::string name, std::filesystem::path path) : name_(std::move(name)), path_(std::move(path)) {
    load();
}

UserDefaults::~UserDefaults() { save(); }

// Runs from the constructor, before another thread can know the object, and therefore takes no
// lock. A missing file is the normal first launch and is not logged. The values go straight into
// values_ without setting dirty_, so loading alone causes no save.
void UserDefaults::load() {
    if (!FileManager::fileExists(path_)) return;
    auto data = FileManager::readData(path_);
    if (!data) {
        log().log(oslog::OSLogType::Error, "cannot read preferences " + path_.string() + ": " + data.error().description);
        return;
    }
    auto parsed = JSONSerialization::jsonObject(*data);
    const Dictionary* entries = parsed ? parsed->asDictionary() : nullptr;
    if (!entries) {
        log().log(oslog::OSLogType::Error, "preferences file is damaged, starting empty: " + path_.string());
        return;
    }
    // Entries are judged one by one: a damaged entry costs its own key, and the others still load.
    for (const auto& [key, node] : *entries) {
        if (auto value = decode(node)) {
            values_.emplace(key, std::move(*value));
        } else {
            log().log(oslog::OSLogType::Error, "preferences entry \"" + key + "\" is damaged and was dropped: " + path_.string());
        }
    }
}

// Writes the current values if anything changed since the last successful save. saveMutex_ is held
// to the end, so a slower save with an older snapshot cannot land on top of a newer one. Returns
// true when there is nothing to write.
bool UserDefaults::save() {
    std::lock_guard order(saveMutex_);
    Dictionary snapshot;
    {
        std::lock_guard lock(mutex_);
        // Both flags are cleared together with taking the snapshot. A store that arrives during
        // the disk write sets them again and queues another save, so its change is not lost.
        saveScheduled_ = false;
        if (!dirty_) return true;
        snapshot = values_;
        dirty_ = false;
    }
    Dictionary file;
    for (const auto& [key, value] : snapshot) file.emplace(key, encode(value));
    auto text = JSONSerialization::string(Value(std::move(file)));
    // The steps form a chain: a failed encoding skips the directory, a failed directory skips the
    // file, and written carries the first error to the log below.
    Status<> written = text ? FileManager::createDirectory(path_.parent_path()) : Status<>(text.error());
    // Mode 0600 lets the owner alone read and write the file.
    if (written) written = FileManager::writeAtomically(path_, *text, 0600);
    if (!written) {
        log().log(oslog::OSLogType::Error, "cannot save preferences " + path_.string() + ": " + written.error().description);
        std::lock_guard lock(mutex_);
        dirty_ = true;  // kept for the next save
        return false;
    }
    return true;
}

// ---- reads

std::optional<Value> UserDefaults::lookup(std::string_view key) const {
    // The value is returned as a copy, so the getters can inspect it after the lock is gone,
    // whatever other threads store meanwhile.
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const { return lookup(key); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::nullopt;
    switch (v->type()) {
        case Value::Type::String: return *v->asString();
        case Value::Type::Bool: return std::string(*v->asBool() ? "1" : "0");
        case Value::Type::Integer: return std::to_string(*v->int64Value());
        case Value::Type::Unsigned: return std::to_string(*v->uint64Value());
        case Value::Type::Real: return realText(*v->doubleValue());
        default: return std::nullopt;
    }
}

// Reals and texts share one path through double: 3.9 and "3.9" both give 3, and -3.9 gives -3,
// because the cast drops the fraction.
std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return 0;
    switch (v->type()) {
        case Value::Type::Bool: return *v->asBool() ? 1 : 0;
        case Value::Type::Integer: return *v->int64Value();
        case Value::Type::Unsigned: return static_cast<std::int64_t>(*v->uint64Value());
        case Value::Type::Real:
        case Value::Type::String: {
            double d = v->isString() ? leadingNumber(*v->asString()) : *v->doubleValue();
            if (!std::isfinite(d)) return 0;
            // Casting a double outside the range of the target is undefined, so both ends are
            // clamped first. The literal rounds to 2^63, the first value that no longer fits.
            if (d >= 9223372036854775807.0) return INT64_MAX;
            if (d <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        default: return 0;
    }
}

// Booleans and texts are handled first; doubleValue then covers the numeric kinds, and the
// remaining kinds fall back to 0.
double UserDefaults::doubleForKey(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return 0;
    if (auto* b = v->asBool()) return *b ? 1 : 0;
    if (auto* s = v->asString()) return leadingNumber(*s);
    return v->doubleValue().value_or(0);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return false;
    if (auto* b = v->asBool()) return *b;
    if (v->isNumber()) return v->doubleValue().value_or(0) != 0;
    if (auto* s = v->asString()) {
        // The platform's rule: after blanks, a sign and leading zeros, "Y", "T" or a digit 1-9.
        std::string_view text = trimmedLeft(*s);
        // Traced for "-01": the sign goes, then the zero, and the "1" left over gives true. For
        // "000" nothing is left, which gives false.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
        while (!text.empty() && text.front() == '0') text.remove_prefix(1);
        if (text.empty()) return false;
        char c = text.front();
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<URL> UserDefaults::urlForKey(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::nullopt;
    if (auto* u = v->asURL()) return *u;
    if (auto* s = v->asString()) return URL::fromString(*s);
    return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    auto v = lookup(key);
    if (v && v->asData()) return *v->asData();
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    auto v = lookup(key);
    if (v && v->asArray()) return *v->asArray();
    return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto v = lookup(key);
    if (v && v->asDictionary()) return *v->asDictionary();
    return std::nullopt;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Dictionary out = values_;
    // emplace leaves an existing key alone, which makes stored values win: stored a=1 with
    // registered a=2 and b=3 gives a=1 and b=3.
    for (const auto& [k, v] : registered_) out.emplace(k, v);
    return out;
}

// ---- writes

void UserDefaults::store(std::string_view key, std::optional<Value> value) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (value) {
            // The kinds are compared as well because numbers of different kinds can be equal:
            // replacing the integer 1 by the real 1.0 is a change and must reach the file.
            auto it = values_.find(key);
            // Writing what is already stored costs nothing: hot paths write back what they read.
            if (it != values_.end() && it->second.type() == value->type() && it->second == *value) return;
            values_.insert_or_assign(std::string(key), std::move(*value));
        } else if (auto it = values_.find(key); it != values_.end()) {
            values_.erase(it);
        } else {
            // Removing a key that is not stored changes nothing and queues no save. A registered
            // value under that key stays readable.
            return;
        }
        dirty_ = true;
        // The first change after a save queues the next one; later changes find the flag set and
        // ride along in the same snapshot.
        schedule = !saveScheduled_;
        saveScheduled_ = true;
    }
    if (schedule) {
        // The weak pointer keeps a queued save from prolonging the life of the suite. If the suite
        // is gone by then, its destructor has already saved.
        registry().writer->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->save();
        });
    }
}

void UserDefaults::setInteger(std::int64_t value, std::string_view key) { store(key, Value::number(value)); }
void UserDefaults::setBool(bool value, std::string_view key) { store(key, Value(value)); }
void UserDefaults::setDouble(double value, std::string_view key) { store(key, Value::number(value)); }

void UserDefaults::setURL(const std::optional<URL>& url, std::string_view key) {
    store(key, url ? std::optional<Value>(Value(*url)) : std::nullopt);
}

void UserDefaults::setObject(const std::optional<Value>& value, std::string_view key) {
    if (!value) {
        store(key, std::nullopt);
        return;
    }
    // Checked before store is called, so a refused value leaves the old one under the key in
    // place.
    auto stored = normalised(*value);
    if (!stored) {
        log().log(oslog::OSLogType::Error, "refused to store a value that is no property list under \"" + std::string(key) +
                                               "\" in suite " + name_);
        return;
    }
    store(key, std::move(stored));
}

void UserDefaults::removeObjectForKey(std::string_view key) { store(key, std::nullopt); }

bool UserDefaults::synchronize() { return save(); }

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    Dictionary accepted;
    for (const auto& [k, v] : defaults) {
        if (auto n = normalised(v)) {
            accepted.insert_or_assign(k, std::move(*n));
        } else {
            log().log(oslog::OSLogType::Error, "refused to register a value that is no property list under \"" + k + "\"");
        }
    }
    // Checking and logging are done by now, so the lock covers just the merge. dirty_ stays as it
    // is, because save writes values_ alone.
    std::lock_guard lock(mutex_);
    for (auto& [k, v] : accepted) registered_.insert_or_assign(k, std::move(v));
}

}  // namespace platform::foundation
