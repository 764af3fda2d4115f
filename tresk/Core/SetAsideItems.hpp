#pragma once
// Stored items that the server refused, each on its own, as too large. They stay on the device
// and out of every upload body, so that they hold up nothing behind them, and they are never
// sent again. The record is a list of ids in the library's preferences, so a relaunch keeps them
// aside too and the entity files keep their format.
//
// Thread: any (locked). The predicates hold a snapshot of the ids, so the store may run them
// under its own lock.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/foundation/UUID.hpp"
#include "tresk/DB/Predicate.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"

namespace tresk {

class SetAsideItems {
public:
    /// A set-aside item as the warnings name it: its id and, where its kind has one, its name.
    struct Item {
        platform::foundation::UUID id;
        std::string name;
    };
    /// The stored items that the given predicate (the set-aside ids) accepts.
    using Lookup = std::function<std::vector<Item>(const Predicate& selection)>;

    /// Reads the ids recorded under `key` (entries that are not ids are dropped); without
    /// preferences the record lasts this launch only. `noun` is the kind in the plural, as the
    /// warnings say it ("events").
    SetAsideItems(UserDefaultsRef preferences, std::string key, std::string noun);

    bool empty() const;
    bool contains(const platform::foundation::UUID& id) const;
    /// Accepts the items that are not set aside; none while nothing is.
    std::optional<Predicate> exclusion() const;

    /// Sets the items aside, records them at once, and says so in a warning line naming them.
    void add(const std::vector<Item>& items);
    /// The first time in a launch that anything is recorded: forgets the ids whose item is no
    /// longer stored and counts and names the rest in one warning line. Later calls do nothing.
    void warnOncePerLaunch(const Lookup& present);

private:
    using Ids = std::unordered_set<platform::foundation::UUID>;

    void record(const Ids& ids);  // under mutex_
    /// "1 stored event", "3 stored events".
    std::string counted(const std::vector<Item>& items) const;
    /// " ID (name), ID (name)".
    static std::string named(const std::vector<Item>& items);

    const UserDefaultsRef preferences_;
    const std::string key_;
    const std::string noun_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Ids> ids_;  // guarded by mutex_; replaced, never changed in place
    bool warned_ = false;             // guarded by mutex_
};

}  // namespace tresk
