#pragma once
// A value for each stored object's id, in one open-addressed table (linear probing, entries
// moved back on removal), so a backlog of a hundred thousand objects costs a few flat arrays
// rather than a node and a bucket each.
//
// Not thread-safe: the owning storage touches it on its own queue only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/UUID.hpp"

namespace tresk {

template <typename Value>
class ObjectIDTable {
public:
    std::size_t size() const { return size_; }

    /// The value stored for `id`, to read or change; null when there is none.
    Value* find(const platform::foundation::UUID& id) {
        if (size_ == 0) return nullptr;
        for (std::size_t slot = homeOf(id.bytes());; slot = next(slot)) {
            if (!used_[slot]) return nullptr;
            if (entries_[slot].id == id.bytes()) return &entries_[slot].value;
        }
    }
    /// Stores `value` for an id that has none yet.
    void insert(const platform::foundation::UUID& id, const Value& value) {
        reserve(size_ + 1);
        std::size_t slot = homeOf(id.bytes());
        while (used_[slot]) slot = next(slot);
        entries_[slot] = Entry{id.bytes(), value};
        used_[slot] = 1;
        ++size_;
    }
    /// False when `id` has no value.
    bool erase(const platform::foundation::UUID& id) {
        if (size_ == 0) return false;
        std::size_t hole = homeOf(id.bytes());
        for (; used_[hole]; hole = next(hole))
            if (entries_[hole].id == id.bytes()) break;
        if (!used_[hole]) return false;
        // Later entries of the run move into the hole unless that would put them before their home.
        for (std::size_t slot = next(hole); used_[slot]; slot = next(slot)) {
            const std::size_t home = homeOf(entries_[slot].id);
            const bool homeAfterHole = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
            if (homeAfterHole) continue;
            entries_[hole] = entries_[slot];
            hole = slot;
        }
        used_[hole] = 0;
        --size_;
        // A drained backlog gives its room back.
        if (entries_.size() > kFirstCapacity && size_ * 8 < entries_.size()) rehash(std::max(kFirstCapacity, entries_.size() / 4));
        return true;
    }
    /// Room for `count` values without growing again.
    void reserve(std::size_t count) {
        if (count * kLoadDenominator <= entries_.size() * kLoadNumerator) return;
        std::size_t capacity = entries_.empty() ? kFirstCapacity : entries_.size();
        while (count * kLoadDenominator > capacity * kLoadNumerator) capacity *= 2;
        rehash(capacity);
    }

private:
    struct Entry {
        platform::foundation::UUID::Bytes id;
        Value value;
    };
    // At most four in five slots are used, which keeps probe runs short.
    static constexpr std::size_t kLoadNumerator = 4;
    static constexpr std::size_t kLoadDenominator = 5;
    static constexpr std::size_t kFirstCapacity = 16;

    /// Moves every entry into a table of `capacity` slots (a power of two).
    void rehash(std::size_t capacity) {
        std::vector<Entry> entries(capacity);
        std::vector<std::uint8_t> used(capacity, 0);
        entries_.swap(entries);
        used_.swap(used);
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c /= 2) --shift_;
        for (std::size_t slot = 0; slot < entries.size(); ++slot) {
            if (!used[slot]) continue;
            std::size_t to = homeOf(entries[slot].id);
            while (used_[to]) to = next(to);
            entries_[to] = entries[slot];
            used_[to] = 1;
        }
    }

    /// The slot an id's probe run starts at: the table's share of its mixed hash's top bits.
    std::size_t homeOf(const platform::foundation::UUID::Bytes& id) const {
        const std::uint64_t mixed = std::hash<platform::foundation::UUID>()(platform::foundation::UUID(id)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> shift_);
    }
    std::size_t next(std::size_t slot) const { return (slot + 1) & (entries_.size() - 1); }

    std::vector<Entry> entries_;
    std::vector<std::uint8_t> used_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace tresk
