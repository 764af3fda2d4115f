#pragma once
// A process-wide collaborator made on first use (as `Default`) and replaceable as a whole, for
// the auto-tracking code that has no instance to hold one. Thread-safe; the one replaced is
// released outside the lock.
#include <memory>
#include <mutex>
#include <utility>

namespace tresk {

template <class Interface, class Default>
class CollaboratorSlot {
public:
    std::shared_ptr<Interface> get() {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = std::make_shared<Default>();
        return value_;
    }
    /// None goes back to a default made on next use.
    void set(std::shared_ptr<Interface> value) {
        std::shared_ptr<Interface> previous;
        std::lock_guard lock(mutex_);
        previous = std::exchange(value_, std::move(value));
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Interface> value_;
};

}  // namespace tresk
