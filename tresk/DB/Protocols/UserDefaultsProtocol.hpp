#pragma once
// What the library needs of a preferences store, so that a store can be swapped: a platform
// suite (PlatformUserDefaults) or a replication over several (UserDefaultsReplication).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace tresk {

/// Thread: any. Callback: none. Overlap: yes (thread-safe).
class UserDefaultsProtocol {
public:
    virtual ~UserDefaultsProtocol() = default;

    virtual void setInteger(std::int64_t value, std::string_view key) = 0;
    virtual void setBool(bool value, std::string_view key) = 0;
    /// No URL removes the key.
    virtual void setURL(const std::optional<platform::foundation::URL>& url, std::string_view key) = 0;
    /// Any property-list value; no value removes the key.
    virtual void setObject(const std::optional<platform::foundation::Value>& value, std::string_view key) = 0;

    virtual std::optional<platform::foundation::Value> objectForKey(std::string_view key) = 0;
    /// The stored text; a stored number comes back as its text.
    virtual std::optional<std::string> stringForKey(std::string_view key) = 0;
    /// 0 when absent.
    virtual std::int64_t integerForKey(std::string_view key) = 0;
    /// false when absent.
    virtual bool boolForKey(std::string_view key) = 0;

    virtual void removeObjectForKey(std::string_view key) = 0;
    /// Flushes to storage; true on success.
    virtual bool synchronize() = 0;
    /// Fallback values, read after stored ones.
    virtual void registerDefaults(const platform::foundation::Dictionary& defaults) = 0;
};

using UserDefaultsRef = std::shared_ptr<UserDefaultsProtocol>;

}  // namespace tresk
