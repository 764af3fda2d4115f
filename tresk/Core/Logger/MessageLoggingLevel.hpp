/*
 * Represents log levels as bits of one integer, so a single level and a set of levels share one
 * type and the set operations become bitwise ones. A filter holds such a set as its mask and asks
 * whether it contains the level of a message. Of the named operations, only insert, remove and
 * formUnion change the object they are called on.
 */
#pragma once
// The bit set of log levels: verbose 1, debug 2, info 4, warning 8, error 16.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "tresk/OVTreskExport.hpp"

namespace tresk {

struct OV_TRESK_API MessageLoggingLevel {
    std::int64_t rawValue = 0;

    constexpr MessageLoggingLevel() = default;
    // Explicit, so a plain integer does not turn into a level unnoticed. The definitions below,
    // such as {1}, still pick this constructor, because the list constructor would need that
    // implicit conversion.
    constexpr explicit MessageLoggingLevel(std::int64_t raw) : rawValue(raw) {}
    constexpr MessageLoggingLevel(std::initializer_list<MessageLoggingLevel> members) {
        for (auto m : members) rawValue |= m.rawValue;
    }

    // Only declared here: a constexpr object of the struct's own type needs the complete struct,
    // so the values follow after it.
    static const MessageLoggingLevel verbose, debug, info, warning, error, all, important;

    constexpr MessageLoggingLevel unionWith(MessageLoggingLevel o) const { return MessageLoggingLevel(rawValue | o.rawValue); }
    constexpr MessageLoggingLevel intersection(MessageLoggingLevel o) const { return MessageLoggingLevel(rawValue & o.rawValue); }
    constexpr MessageLoggingLevel symmetricDifference(MessageLoggingLevel o) const { return MessageLoggingLevel(rawValue ^ o.rawValue); }
    constexpr MessageLoggingLevel subtracting(MessageLoggingLevel o) const { return MessageLoggingLevel(rawValue & ~o.rawValue); }
    // All bits of o must be present: 24 contains 8, but 8 does not contain 24.
    constexpr bool contains(MessageLoggingLevel o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr bool isSubset(MessageLoggingLevel of) const { return of.contains(*this); }
    constexpr bool isSuperset(MessageLoggingLevel of) const { return contains(of); }
    constexpr bool isDisjoint(MessageLoggingLevel with) const { return (rawValue & with.rawValue) == 0; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    /// True when `member` was not there before.
    constexpr bool insert(MessageLoggingLevel member) {
        // Tested before the bits are merged, since afterwards it would always be false. A partial
        // overlap counts as added: inserting 24 into 8 returns true.
        bool added = !contains(member);
        rawValue |= member.rawValue;
        return added;
    }
    /// The part of `member` that was there, now removed.
    constexpr MessageLoggingLevel remove(MessageLoggingLevel member) {
        // Saved before the bits are cleared: removing 24 from 9 returns 8 and leaves 1.
        MessageLoggingLevel removed = intersection(member);
        rawValue &= ~member.rawValue;
        return removed;
    }
    constexpr void formUnion(MessageLoggingLevel o) { rawValue |= o.rawValue; }

    constexpr bool operator==(const MessageLoggingLevel&) const = default;

    /// "(" + the names of the single levels it holds, in order, joined by "," + ")".
    std::string description() const;
};

inline constexpr MessageLoggingLevel MessageLoggingLevel::verbose{1};
inline constexpr MessageLoggingLevel MessageLoggingLevel::debug{2};
inline constexpr MessageLoggingLevel MessageLoggingLevel::info{4};
inline constexpr MessageLoggingLevel MessageLoggingLevel::warning{8};
inline constexpr MessageLoggingLevel MessageLoggingLevel::error{16};
inline constexpr MessageLoggingLevel MessageLoggingLevel::all{31};
// Warning and error together: 8 + 16 = 24.
inline constexpr MessageLoggingLevel MessageLoggingLevel::important{24};

}  // namespace tresk
