#pragma once
// A preferences store over an ordered list of stores (the library suite first, the host's
// app-group suite next): writes go to every store, reads come from the first and are written
// back to all, so the stores stay aligned. Runs on the caller's thread under one lock, which
// is held while member stores are called; a member must not call back into its replication.
#include <vector>

#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"

namespace tresk {

class UserDefaultsReplication final : public UserDefaultsProtocol {
public:
    explicit UserDefaultsReplication(UserDefaultsRef baseDefaults);

    /// Appends a store at the end of the list; stores are never removed.
    void addDefaults(UserDefaultsRef defaults);

    void setInteger(std::int64_t value, std::string_view key) override;
    void setBool(bool value, std::string_view key) override;
    void setURL(const std::optional<platform::foundation::URL>& url, std::string_view key) override;
    void setObject(const std::optional<platform::foundation::Value>& value, std::string_view key) override;
    void removeObjectForKey(std::string_view key) override;
    void registerDefaults(const platform::foundation::Dictionary& defaults) override;

    // A read and its write-back happen under one hold of the lock, so a value another thread
    // writes meanwhile is never overwritten by an older one.
    std::optional<platform::foundation::Value> objectForKey(std::string_view key) override;
    std::optional<std::string> stringForKey(std::string_view key) override;
    std::int64_t integerForKey(std::string_view key) override;
    bool boolForKey(std::string_view key) override;

    /// Synchronizes the stores in order until one succeeds.
    bool synchronize() override;

private:
    template <typename F>
    void forEach(F&& apply);

    Protected<std::vector<UserDefaultsRef>> _defaults;
};

}  // namespace tresk
