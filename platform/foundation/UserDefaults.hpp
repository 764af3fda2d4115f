#pragma once
// Preference suites: typed values by key, one shared instance per suite name, each persisted as
// one file in the sandbox. A write updates memory at once and is saved shortly after on a
// background queue (writes that come in meanwhile share one save); `synchronize()` saves at
// once, and pending saves are written at process exit. Values registered with
// `registerDefaults` are read after stored ones and never saved.
//
// Where the files live:
//   standard suite          <app>/Library/Preferences/<bundle id>.prefs.json
//   named suite             <app>/Library/Preferences/<name>.prefs.json
//   app-group suite         <root>/AppGroups/<name>/Library/Preferences/<name>.prefs.json
// A suite name beginning with "group." is an app group. All methods are thread-safe.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace platform::foundation {

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    /// The app's own suite, named after the bundle identifier.
    static std::shared_ptr<UserDefaults> standard();
    /// The shared instance for `name`; nullptr when the platform refuses the name (empty, or a
    /// suite made unavailable with `setSuiteAvailable`).
    static std::shared_ptr<UserDefaults> suiteNamed(std::string_view name);

    /// Driver: makes the platform refuse (false) or accept (true) a suite name, as when the app
    /// lacks the entitlement for an app group.
    static void setSuiteAvailable(std::string_view name, bool available);
    /// Saves every pending change of every suite now, on the calling thread.
    static void flushAll();

    const std::string& suiteName() const { return name_; }
    const std::filesystem::path& filePath() const { return path_; }

    /// The stored value, else the registered one.
    std::optional<Value> objectForKey(std::string_view key) const;
    /// Text as stored; a number or Boolean as its text ("42", "1.5", "1"); otherwise none.
    std::optional<std::string> stringForKey(std::string_view key) const;
    /// An integer, a real truncated, a Boolean as 0/1, a text holding a number; otherwise 0.
    std::int64_t integerForKey(std::string_view key) const;
    /// A real or integer, a Boolean as 0/1, a text holding a number; otherwise 0.
    double doubleForKey(std::string_view key) const;
    /// A Boolean; a non-zero number; a text "yes"/"true" (any case) or a non-zero number;
    /// otherwise false.
    bool boolForKey(std::string_view key) const;
    /// A URL, or a text that parses as one.
    std::optional<URL> urlForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    /// Stored and registered values merged, stored ones winning.
    Dictionary dictionaryRepresentation() const;

    void setInteger(std::int64_t value, std::string_view key);
    void setBool(bool value, std::string_view key);
    void setDouble(double value, std::string_view key);
    /// No URL removes the key.
    void setURL(const std::optional<URL>& url, std::string_view key);
    /// No value removes the key. A value that is no property list (null, an object, anywhere
    /// in it) is refused with a log line and changes nothing.
    void setObject(const std::optional<Value>& value, std::string_view key);
    void removeObjectForKey(std::string_view key);
    /// Saves now; false when the file could not be written.
    bool synchronize();
    /// Adds fallback values, read after stored ones; later registrations win; never saved.
    void registerDefaults(const Dictionary& defaults);

    UserDefaults(std::string name, std::filesystem::path path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    std::optional<Value> lookup(std::string_view key) const;
    void store(std::string_view key, std::optional<Value> value);
    void load();
    bool save();

    const std::string name_;
    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    Dictionary values_;
    Dictionary registered_;
    bool dirty_ = false;
    bool saveScheduled_ = false;
    std::mutex saveMutex_;  // taken before mutex_; keeps saves in order
};

}  // namespace platform::foundation
