/*
 * Every operation, reads included, goes through one exclusive `write` on the protected list. Plain
 * writes share `forEach`, while each typed read asks the first store and hands the answer to the
 * whole list. Null stores are turned away on entry, so the loops dereference without a check. With
 * an empty list, writes do nothing and reads answer none, 0 or false.
 */
#include "tresk/Main/HelperClasses/UserDefaultsReplication.hpp"

namespace tresk {

using platform::foundation::Value;

// A null base leaves the list empty; the first store added later then becomes the one that reads
// come from.
UserDefaultsReplication::UserDefaultsReplication(UserDefaultsRef baseDefaults) {
    if (baseDefaults) _defaults.write([&](auto& list) { list.push_back(std::move(baseDefaults)); });
}

void UserDefaultsReplication::addDefaults(UserDefaultsRef defaults) {
    if (!defaults) return;
    _defaults.write([&](auto& list) { list.push_back(std::move(defaults)); });
}

// The lock is held for the whole pass, so no store can join halfway and miss a value the others
// received.
template <typename F>
void UserDefaultsReplication::forEach(F&& apply) {
    _defaults.write([&](auto& list) {
        for (auto& store : list) apply(*store);
    });
}

void UserDefaultsReplication::setInteger(std::int64_t value, std::string_view key) {
    forEach([&](UserDefaultsProtocol& s) { s.setInteger(value, key); });
}

void UserDefaultsReplication::setBool(bool value, std::string_view key) {
    forEach([&](UserDefaultsProtocol& s) { s.setBool(value, key); });
}

void UserDefaultsReplication::setURL(const std::optional<platform::foundation::URL>& url, std::string_view key) {
    forEach([&](UserDefaultsProtocol& s) { s.setURL(url, key); });
}

void UserDefaultsReplication::setObject(const std::optional<Value>& value, std::string_view key) {
    forEach([&](UserDefaultsProtocol& s) { s.setObject(value, key); });
}

void UserDefaultsReplication::removeObjectForKey(std::string_view key) {
    forEach([&](UserDefaultsProtocol& s) { s.removeObjectForKey(key); });
}

void UserDefaultsReplication::registerDefaults(const platform::foundation::Dictionary& defaults) {
    forEach([&](UserDefaultsProtocol& s) { s.registerDefaults(defaults); });
}

std::optional<Value> UserDefaultsReplication::objectForKey(std::string_view key) {
    return _defaults.write([&](auto& list) -> std::optional<Value> {
        if (list.empty()) return std::nullopt;
        auto value = list.front()->objectForKey(key);
        // A missing value is passed on as well: when the first store has none, every store is
        // given none, even if a later one held a value.
        for (auto& store : list) store->setObject(value, key);
        return value;
    });
}

std::optional<std::string> UserDefaultsReplication::stringForKey(std::string_view key) {
    return _defaults.write([&](auto& list) -> std::optional<std::string> {
        if (list.empty()) return std::nullopt;
        auto text = list.front()->stringForKey(key);
        std::optional<Value> value = text ? std::optional<Value>(Value(*text)) : std::nullopt;
        for (auto& store : list) store->setObject(value, key);
        return text;
    });
}

std::int64_t UserDefaultsReplication::integerForKey(std::string_view key) {
    return _defaults.write([&](auto& list) -> std::int64_t {
        if (list.empty()) return 0;
        auto value = list.front()->integerForKey(key);
        // The number is written back without asking whether the key exists, so an answer of 0 from
        // the first store puts 0 in all of them.
        for (auto& store : list) store->setInteger(value, key);
        return value;
    });
}

bool UserDefaultsReplication::boolForKey(std::string_view key) {
    return _defaults.write([&](auto& list) {
        if (list.empty()) return false;
        auto value = list.front()->boolForKey(key);
        for (auto& store : list) store->setBool(value, key);
        return value;
    });
}

bool UserDefaultsReplication::synchronize() {
    return _defaults.write([](auto& list) {
        // With two stores, the second is asked only when the first returns false.
        for (auto& store : list)
            if (store->synchronize()) return true;
        return false;
    });
}

}  // namespace tresk
