/*
 * Serves keychain operations from a JSON array that is read afresh on each call. An operation
 * checks its arguments, takes the mutex, loads all items into a local array and searches it; a
 * change edits that array and then writes it back whole. Nothing is cached between calls, so
 * returning before store() leaves the file as it was. A file that fails to load ends the operation
 * before any write, which keeps a damaged store from being replaced by an empty one.
 */
#include "platform/security/FileKeychain.hpp"

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/HexEncoding.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/oslog/SystemLog.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace platform::security {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

const oslog::OSLog& log() {
    // Never destroyed: work on other threads may still use the keychain while the process exits.
    static const auto* instance = new oslog::OSLog("platform.security", "Keychain");
    return *instance;
}

// The attributes that identify an item; the others are its properties.
constexpr const char* kIdentity[] = {kSecAttrService, kSecAttrAccount, kSecAttrAccessGroup};
// Also the list of what add and update copy into an item, next to the data. kSecAttrAccessible is
// not part of the identity, so items that differ only in it count as duplicates.
constexpr const char* kTextAttributes[] = {kSecAttrService, kSecAttrAccount, kSecAttrAccessGroup, kSecAttrAccessible};

bool isGenericPassword(const Dictionary& query) {
    auto it = query.find(kSecClass);
    return it != query.end() && it->second == Value(kSecClassGenericPassword);
}

// A missing key, a value that is not a boolean and false all read as false; the first asBool()
// tests for a boolean, the second reads it.
bool flag(const Dictionary& query, const char* key) {
    auto it = query.find(key);
    return it != query.end() && it->second.asBool() && *it->second.asBool();
}

/// Every identifying attribute the query names must be a text equal to the item's.
bool matches(const Dictionary& item, const Dictionary& query) {
    // The test runs one way: attributes the query leaves out do not restrict it. With items
    // (service a, account x) and (service a, account y), a query for service a matches both,
    // adding account y leaves the second, and a query with no identifying attribute matches every
    // item.
    for (const char* key : kIdentity) {
        auto q = query.find(key);
        if (q == query.end()) continue;
        auto i = item.find(key);
        if (i == item.end() || !(i->second == q->second)) return false;
    }
    return true;
}

/// Attributes of a new or updated item must be texts, the data must be bytes.
bool wellFormed(const Dictionary& attributes) {
    for (const char* key : kTextAttributes) {
        auto it = attributes.find(key);
        if (it != attributes.end() && !it->second.isString()) return false;
    }
    // Data may be absent; only data of another type is refused.
    auto data = attributes.find(kSecValueData);
    return data == attributes.end() || data->second.asData();
}

Value encodeItem(const Dictionary& item) {
    Dictionary out;
    // JSON has no byte type, so bytes become hex text: 0x12 0x34 is written as "1234". The file
    // does not mark which texts were bytes; decodeItem tells them by the key kSecValueData alone.
    for (const auto& [k, v] : item) out.emplace(k, v.asData() ? Value(foundation::HexEncoding::encode(*v.asData())) : v);
    return Value(std::move(out));
}

std::optional<Dictionary> decodeItem(const Value& node) {
    const auto* fields = node.asDictionary();
    if (!fields) return std::nullopt;
    Dictionary item;
    for (const auto& [k, v] : *fields) {
        // One field that is not text makes the whole item undecodable, and load() then refuses the
        // whole file. Items must therefore hold only texts and the data before they are stored.
        if (!v.isString()) return std::nullopt;
        if (k == kSecValueData) {
            auto data = foundation::HexEncoding::decode(*v.asString());
            if (!data) return std::nullopt;
            item.emplace(k, Value(std::move(*data)));
        } else {
            item.emplace(k, v);
        }
    }
    return item;
}

}  // namespace

std::filesystem::path FileKeychain::file() const {
    return file_ ? *file_ : foundation::Sandbox::device() / "Keychain" / "items.json";
}

bool FileKeychain::load(const std::filesystem::path& path, Array& items) {
    items.clear();
    // A missing file is an empty keychain, not a failure, so the first add can create it.
    if (!foundation::FileManager::fileExists(path)) return true;
    auto data = foundation::FileManager::readData(path);
    if (!data) {
        log().log(oslog::OSLogType::Error, "keychain store unreadable: " + data.error().description);
        return false;
    }
    auto parsed = foundation::JSONSerialization::jsonObject(*data);
    if (!parsed || !parsed->isArray()) {
        log().log(oslog::OSLogType::Error, "keychain store is damaged; left untouched: " + path.string());
        return false;
    }
    // On a bad node, items keeps the ones decoded so far; callers must not use it after false.
    for (const auto& node : *parsed->asArray()) {
        auto item = decodeItem(node);
        if (!item) {
            log().log(oslog::OSLogType::Error, "keychain store is damaged; left untouched: " + path.string());
            return false;
        }
        items.push_back(Value(std::move(*item)));
    }
    return true;
}

OSStatus FileKeychain::store(const std::filesystem::path& path, const Array& items) {
    Array encoded;
    // The dereference relies on each element being a dictionary, which holds because load() and
    // add() put nothing else into the array.
    for (const auto& item : items) encoded.push_back(encodeItem(*item.asDictionary()));
    auto text = foundation::JSONSerialization::string(Value(std::move(encoded)));
    if (!text) return errSecIO;
    std::error_code ec;
    // The error_code overloads report failure without throwing a filesystem_error. The mode change
    // also applies to the parent folder of a path given to the constructor, so that folder becomes
    // accessible to its owner only.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all, ec);
    if (!foundation::FileManager::writeAtomically(path, *text, 0600)) {
        log().log(oslog::OSLogType::Error, "keychain store could not be written: " + path.string());
        return errSecIO;
    }
    return errSecSuccess;
}

OSStatus FileKeychain::copyMatching(const Dictionary& query, Value* result) {
    if (!isGenericPassword(query)) return errSecParam;
    std::lock_guard lock(mutex_);
    Array items;
    const auto file = this->file();
    // An unreadable file and a damaged one give the same status; only the log tells them apart.
    if (!load(file, items)) return errSecDecode;
    for (const auto& value : items) {
        const auto& item = *value.asDictionary();
        if (!matches(item, query)) continue;
        // With a null result, or with neither return flag set, the call only tells whether a match
        // exists. The first match in file order is used, which is the order of adding.
        if (result) {
            const bool wantsData = flag(query, kSecReturnData);
            if (flag(query, kSecReturnAttributes)) {
                // Works on a copy because the class is not stored with an item and has to be put
                // back for the caller. Both flags give a dictionary with the data, attributes
                // alone one without it, and data alone the bare bytes.
                Dictionary attributes = item;
                attributes.insert_or_assign(kSecClass, Value(kSecClassGenericPassword));
                if (!wantsData) attributes.erase(kSecValueData);
                *result = Value(std::move(attributes));
            } else if (wantsData) {
                // An item added without data answers with empty bytes, so the caller still gets a
                // data value.
                auto data = item.find(kSecValueData);
                *result = data != item.end() ? data->second : Value(foundation::Data{});
            }
        }
        return errSecSuccess;
    }
    return errSecItemNotFound;
}

OSStatus FileKeychain::add(const Dictionary& attributes) {
    if (!isGenericPassword(attributes) || !wellFormed(attributes)) return errSecParam;
    std::lock_guard lock(mutex_);
    Array items;
    // Resolved once, so that load and store use the same file even if the sandbox root changes in
    // between.
    const auto file = this->file();
    if (!load(file, items)) return errSecDecode;
    for (const auto& value : items)
        if (matches(*value.asDictionary(), attributes)) return errSecDuplicateItem;
    // Built from the known attributes instead of copying the argument: a boolean such as
    // kSecReturnData would be stored as a non-text field, which decodeItem refuses.
    Dictionary item;
    for (const char* key : kTextAttributes)
        if (auto it = attributes.find(key); it != attributes.end()) item.emplace(key, it->second);
    // Fills in the default only when the caller named no accessibility; try_emplace leaves an
    // existing value alone.
    item.try_emplace(kSecAttrAccessible, Value(kSecAttrAccessibleWhenUnlocked));
    if (auto it = attributes.find(kSecValueData); it != attributes.end()) item.emplace(kSecValueData, it->second);
    items.push_back(Value(std::move(item)));
    return store(file, items);
}

OSStatus FileKeychain::update(const Dictionary& query, const Dictionary& attributesToUpdate) {
    if (!isGenericPassword(query) || !wellFormed(attributesToUpdate)) return errSecParam;
    std::lock_guard lock(mutex_);
    Array items;
    const auto file = this->file();
    if (!load(file, items)) return errSecDecode;
    std::vector<std::size_t> updated;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Edits the local array in place; the file does not change until store(). The match is
        // tested before the edit, against the item's old identity.
        auto& item = *items[i].asDictionary();
        if (!matches(item, query)) continue;
        updated.push_back(i);
        // Only what an add keeps: anything else would be written in a form the next load refuses.
        for (const char* key : kTextAttributes)
            if (auto it = attributesToUpdate.find(key); it != attributesToUpdate.end()) item.insert_or_assign(key, it->second);
        if (auto it = attributesToUpdate.find(kSecValueData); it != attributesToUpdate.end())
            item.insert_or_assign(kSecValueData, it->second);
    }
    if (updated.empty()) return errSecItemNotFound;
    // An item whose identity changed must not then be one an add would refuse as a duplicate;
    // nothing is written in that case, so every item stays as it was.
    const bool identityChanged = std::any_of(std::begin(kIdentity), std::end(kIdentity),
                                             [&](const char* key) { return attributesToUpdate.count(key) != 0; });
    // Must run after all edits, since two updated items can collide with each other. If accounts x
    // and y of service a are both set to account z, item 0 now matches item 1 and the update is
    // refused. Skipping j == i lets an item be set to the values it already has.
    if (identityChanged)
        for (std::size_t i : updated)
            for (std::size_t j = 0; j < items.size(); ++j)
                if (j != i && matches(*items[j].asDictionary(), *items[i].asDictionary())) return errSecDuplicateItem;
    return store(file, items);
}

OSStatus FileKeychain::remove(const Dictionary& query) {
    if (!isGenericPassword(query)) return errSecParam;
    std::lock_guard lock(mutex_);
    Array items;
    const auto file = this->file();
    if (!load(file, items)) return errSecDecode;
    auto before = items.size();
    // Removes every match, not just the first; an unchanged size means nothing matched, and the
    // file is not rewritten.
    std::erase_if(items, [&](const Value& v) { return matches(*v.asDictionary(), query); });
    return items.size() == before ? errSecItemNotFound : store(file, items);
}

}  // namespace platform::security
