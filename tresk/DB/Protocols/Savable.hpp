#pragma once
// The contract of a stored entity: a fixed identity, properties readable by key name (what
// predicates and sort orders look at), a type-level entity name, and versioned coding.
#include <concepts>
#include <string>
#include <string_view>

#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Protocols/MigratableModel.hpp"

namespace tresk {

/// Thread: any (queries, saves). Callback: none. Overlap: yes (const; mutable fields are locked).
class Savable {
public:
    virtual ~Savable() = default;
    /// The key the object is stored under; fixed for the object's life.
    virtual platform::foundation::UUID objectID() const = 0;
    /// The property under `key`, or null when the entity has no such readable property.
    virtual platform::foundation::Value valueForKey(std::string_view key) const = 0;
    /// Appends the coded object as compact JSON text; false when JSON cannot hold one of its
    /// fields (a number that is not finite), and then what was appended is not to be used.
    virtual bool encodeText(std::string& out) const = 0;
    /// The same as a journal record holds it: as `encodeText`, unless the type has a form of its
    /// own that the journal's reader takes back (an event's payload as its JSON text).
    virtual bool encodeJournalText(std::string& out) const { return encodeText(out); }
};

template <typename T>
concept SavableType = std::derived_from<T, Savable> && MigratableModel<T> && requires {
    { T::entityName() } -> std::convertible_to<std::string_view>;
};

}  // namespace tresk
