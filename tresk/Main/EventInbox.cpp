#include "tresk/Main/EventInbox.hpp"

namespace tresk {

std::vector<LoggedEvent> EventInbox::take() {
    std::lock_guard lock(mutex_);
    if (batches_.empty()) return {};
    std::vector<LoggedEvent> events = std::move(batches_.front().events);
    batches_.pop_front();
    return events;
}

void EventInbox::giveBack(std::vector<LoggedEvent>&& events) {
    events.clear();
    std::lock_guard lock(mutex_);
    if (spare_.capacity() < events.capacity()) spare_ = std::move(events);
}

}  // namespace tresk
