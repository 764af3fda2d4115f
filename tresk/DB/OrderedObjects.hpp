#pragma once
// Objects kept in the order of their keys, shaped for how stored objects come and go: they
// arrive nearly always with a key above every other one and leave mostly from the front.
//
// Those that arrive in order sit in a deque, one small slot each; the few that do not (a clock
// set back, an object let back into fetches) sit in a map beside it. A removal from the deque
// leaves an empty slot behind, dropped at once at either end and swept out once empty slots
// pass an eighth of the deque, so a walk over the first N objects passes few of them.
//
// Not thread-safe: the owning storage touches it on its own queue only.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>

namespace tresk {

template <typename Key, typename Object>
class OrderedObjects {
public:
    std::size_t size() const { return count_; }

    /// Adds `object` under a key that is not stored yet.
    void insert(const Key& key, std::shared_ptr<Object> object) {
        if (inOrder_.empty() || inOrder_.back().key < key) inOrder_.push_back(Slot{key, std::move(object)});
        else outOfOrder_.emplace(key, std::move(object));
        ++count_;
    }
    /// The object stored under `key`, to read or replace; null when there is none.
    std::shared_ptr<Object>* find(const Key& key) {
        if (auto it = outOfOrder_.find(key); it != outOfOrder_.end()) return &it->second;
        auto slot = slotOf(key);
        return slot != inOrder_.end() ? &slot->object : nullptr;
    }
    /// Removes the object under `key` and returns it; null when there is none.
    std::shared_ptr<Object> take(const Key& key) {
        std::shared_ptr<Object> taken;
        if (auto it = outOfOrder_.find(key); it != outOfOrder_.end()) {
            taken = std::move(it->second);
            outOfOrder_.erase(it);
        } else if (auto slot = slotOf(key); slot != inOrder_.end()) {
            taken = std::move(slot->object);
            ++emptySlots_;
            dropEmptySlots();
        } else {
            return taken;
        }
        --count_;
        return taken;
    }
    /// Calls `visit(key, object)` in key order until it returns false.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        auto extra = outOfOrder_.begin();
        for (const Slot& slot : inOrder_) {
            if (!slot.object) continue;
            for (; extra != outOfOrder_.end() && extra->first < slot.key; ++extra)
                if (!visit(extra->first, extra->second)) return;
            if (!visit(slot.key, slot.object)) return;
        }
        for (; extra != outOfOrder_.end(); ++extra)
            if (!visit(extra->first, extra->second)) return;
    }

private:
    struct Slot {
        Key key;
        std::shared_ptr<Object> object;  ///< null once removed
    };

    /// The occupied slot under `key`, or the end.
    typename std::deque<Slot>::iterator slotOf(const Key& key) {
        auto slot = std::lower_bound(inOrder_.begin(), inOrder_.end(), key,
                                     [](const Slot& s, const Key& k) { return s.key < k; });
        if (slot == inOrder_.end() || key < slot->key || !slot->object) return inOrder_.end();
        return slot;
    }
    void dropEmptySlots() {
        for (; !inOrder_.empty() && !inOrder_.front().object; --emptySlots_) inOrder_.pop_front();
        for (; !inOrder_.empty() && !inOrder_.back().object; --emptySlots_) inOrder_.pop_back();
        if (emptySlots_ > kFewEmptySlots && emptySlots_ > inOrder_.size() / 8) {
            std::erase_if(inOrder_, [](const Slot& slot) { return !slot.object; });
            emptySlots_ = 0;
        }
    }

    static constexpr std::size_t kFewEmptySlots = 32;
    std::deque<Slot> inOrder_;  ///< ascending keys; empty slots keep theirs
    std::map<Key, std::shared_ptr<Object>> outOfOrder_;
    std::size_t emptySlots_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tresk
