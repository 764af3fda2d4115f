#pragma once
// The main bundle: the app's information dictionary (versions, identifier, name), set by the
// demo or a test as the app's packaging would. Readable from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace platform::foundation {

inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";
inline constexpr const char* kCFBundleShortVersionStringKey = "CFBundleShortVersionString";
inline constexpr const char* kCFBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kCFBundleNameKey = "CFBundleName";

class Bundle {
public:
    static Bundle& main();

    /// None when the bundle has no information dictionary. By default: short version "1.0",
    /// version "1", the sandbox's bundle identifier and the name "Orvanta Host".
    std::optional<Dictionary> infoDictionary() const;
    std::optional<Value> objectForInfoDictionaryKey(std::string_view key) const;
    std::optional<std::string> bundleIdentifier() const;

    // Driver.
    void setInfoDictionary(std::optional<Dictionary> info);
    /// Sets (or, with none, removes) one entry, creating the dictionary when there is none.
    void setInfoValue(std::string_view key, std::optional<Value> value);
};

}  // namespace platform::foundation
