/*
 * Keeps the ids of refused items in memory and in the preferences, and builds predicates that
 * leave these items out or pick them from the store. The ids sit in an immutable set behind a
 * shared pointer; a change builds a new set and swaps the pointer under the lock, so predicates
 * already handed out keep the set they captured. Both warnings are written after the lock is
 * released, and they share one flag, so add also silences the later summary.
 */
#include "tresk/Core/SetAsideItems.hpp"

#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::UUID;
using platform::foundation::Value;

SetAsideItems::SetAsideItems(UserDefaultsRef preferences, std::string key, std::string noun)
    : preferences_(std::move(preferences)), key_(std::move(key)), noun_(std::move(noun)) {
    Ids ids;
    if (preferences_) {
        auto stored = preferences_->objectForKey(key_);
        // A missing key or a stored value that is not an array leaves the set empty.
        if (const Array* list = stored ? stored->asArray() : nullptr) {
            for (const auto& entry : *list) {
                if (auto id = entry.isString() ? UUID::fromString(*entry.asString()) : std::nullopt) ids.insert(*id);
            }
        }
    }
    ids_ = std::make_shared<const Ids>(std::move(ids));
}

bool SetAsideItems::empty() const {
    std::lock_guard lock(mutex_);
    return ids_->empty();
}

bool SetAsideItems::contains(const UUID& id) const {
    std::lock_guard lock(mutex_);
    return ids_->contains(id);
}

std::optional<Predicate> SetAsideItems::exclusion() const {
    std::lock_guard lock(mutex_);
    if (ids_->empty()) return std::nullopt;
    // The capture shares ownership of the set, so the predicate needs neither mutex_ nor this
    // object when it runs.
    return Predicate([ids = ids_](const Savable& object) { return !ids->contains(object.objectID()); });
}

void SetAsideItems::add(const std::vector<Item>& items) {
    if (items.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy because predicates may share the current set. An id that is already
        // present is simply absorbed.
        Ids ids = *ids_;
        for (const auto& item : items) ids.insert(item.id);
        record(ids);
        warned_ = true;  // this launch has said it
    }
    ovsLog("The server refused " + counted(items) + " as too large; " + (items.size() == 1 ? "it is" : "they are") +
               " kept on the device and left out of uploads:" + named(items),
           MessageLoggingLevel::warning);
}

void SetAsideItems::warnOncePerLaunch(const Lookup& present) {
    std::shared_ptr<const Ids> ids;
    {
        std::lock_guard lock(mutex_);
        if (warned_ || ids_->empty()) return;
        // Set under the same lock as the test, so that of two overlapping calls only one goes on
        // to the lookup.
        warned_ = true;
        ids = ids_;
    }
    // The lookup is the caller's code and runs without mutex_: if it called back into this object
    // while the lock was held, the non-recursive mutex would deadlock.
    auto found = present(Predicate([ids](const Savable& object) { return ids->contains(object.objectID()); }));
    // A different count means that some ids have no stored item any more: with 3 ids and 2 items
    // found, the record shrinks to those 2. Equal counts save the write.
    if (found.size() != ids->size()) {
        Ids kept;
        for (const auto& item : found) kept.insert(item.id);
        std::lock_guard lock(mutex_);
        record(kept);
    }
    if (found.empty()) return;
    ovsLog(counted(found) + " refused by the server as too large " + (found.size() == 1 ? "is" : "are") +
               " kept on the device and left out of uploads:" + named(found),
           MessageLoggingLevel::warning);
}

void SetAsideItems::record(const Ids& ids) {
    // The set in memory is replaced first, so the ids take effect for this launch even without
    // preferences.
    ids_ = std::make_shared<const Ids>(ids);
    if (!preferences_) return;
    Array list;
    list.reserve(ids.size());
    for (const auto& id : ids) list.emplace_back(id.uuidString());
    // Rare and never to be repeated after a crash: written through at once.
    preferences_->setObject(Value(std::move(list)), key_);
    preferences_->synchronize();
}

std::string SetAsideItems::counted(const std::vector<Item>& items) const {
    const bool one = items.size() == 1;
    // The singular is the noun without its last letter, "events" to "event", so the noun must form
    // its plural by adding one letter.
    return std::to_string(items.size()) + " stored " + (one ? noun_.substr(0, noun_.size() - 1) : noun_);
}

std::string SetAsideItems::named(const std::vector<Item>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? " " : ", ") + item.id.uuidString();
        if (!item.name.empty()) text += " (" + item.name + ")";
    }
    return text;
}

}  // namespace tresk
