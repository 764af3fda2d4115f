/*
 * Turns the oldest stored events into one upload body and hands it over with the ids of the events
 * in it. The fetch runs on the caller's thread and passes over events that are set aside or have
 * no header; writing the text and calling the completion happen later, in a block on the queue.
 * That block works on its own copies of the mapper, delegate and events, not on the collector. The
 * delegate is the one member guarded by a mutex here, so the other members rely on the callers'
 * queue for their order.
 */
#include "tresk/Core/EventsDataCollector.hpp"

#include <algorithm>
#include <unordered_set>

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/Core/EventsBodyWriter.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/FetchParameters.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"

namespace tresk {

using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::UUID;
using platform::foundation::Value;

namespace {

/// The stored events that `predicate` accepts, as the set-aside warnings name them.
std::vector<SetAsideItems::Item> namedEvents(EventStorage& storage, const Predicate& predicate,
                                             std::int64_t limit = FetchParameters::noLimit) {
    std::vector<SetAsideItems::Item> items;
    for (const auto& event : storage.fetchEventsWith(FetchParameters(predicate, std::nullopt, limit)))
        items.push_back({event->objectID(), event->eventName()});
    return items;
}

}  // namespace

EventsDataCollector::EventsDataCollector(SenderDataStorage storage, std::shared_ptr<ModelsDataMapping> mapper,
                                         std::shared_ptr<DispatchQueueing> queue, UserDefaultsRef preferences)
    : storage_(std::move(storage)),
      mapper_(std::move(mapper)),
      queue_(std::move(queue)),
      setAside_(std::move(preferences), kSetAsideEventIDsKey, "events") {}

// Gives a strong reference, or null once the delegate has been destroyed; the collector does not
// keep it alive.
std::shared_ptr<DataCollectorDelegate> EventsDataCollector::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void EventsDataCollector::setDelegate(std::weak_ptr<DataCollectorDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void EventsDataCollector::getDataCompletion(Completion completion) { getDataLimit(SenderDefaults::kBatchSizeItems, std::move(completion)); }

std::vector<std::shared_ptr<Event>> EventsDataCollector::oldestEventsWithHeaders(std::int64_t limit) {
    // An event whose header is gone cannot be sent, and deleting it would lose it: it stays
    // stored, out of every batch, and never holds up the events behind it. The store holds such
    // events back from fetches once it knows of them; this covers the fetch that finds them.
    const auto notSetAside = setAside_.exclusion();
    std::vector<std::shared_ptr<Event>> sendable;
    std::size_t orphans = 0;
    // Each round fetches again from the oldest event, with room for the orphans seen in the last
    // one. With a limit of 3 and 2 orphans among the first 3 events, the next round asks for 5 and
    // can fill the batch.
    for (std::int64_t asked = limit;;) {
        FetchParameters parameters(notSetAside, std::vector<SortDescriptor>{SortDescriptor("timestamp", true)}, asked);
        auto events = storage_.events->fetchEventsWith(parameters);
        sendable.clear();
        orphans = 0;
        for (auto& event : events) {
            // The cap matters in later rounds: if the store now holds the orphans back, a fetch of
            // 5 may bring 5 sendable events for a batch of 3.
            if (!event->header()) ++orphans;
            else if (static_cast<std::int64_t>(sendable.size()) < limit) sendable.push_back(std::move(event));
        }
        // Fewer events than asked for means the store has no more to give, so a short or empty
        // batch is final. Otherwise the orphans outnumber the extra room, and the next request is
        // larger than this one, which keeps the loop from repeating itself.
        if (static_cast<std::int64_t>(sendable.size()) >= limit || static_cast<std::int64_t>(events.size()) < asked) break;
        asked = limit + static_cast<std::int64_t>(orphans);
    }
    return sendable;
}

void EventsDataCollector::setAside(const std::vector<UUID>& ids) {
    if (ids.empty()) return;
    // The set removes duplicate ids, so its size is enough as the fetch limit.
    auto wanted = std::make_shared<const std::unordered_set<UUID>>(ids.begin(), ids.end());
    auto found = namedEvents(*storage_.events, Predicate([wanted](const Savable& event) { return wanted->contains(event.objectID()); }),
                             static_cast<std::int64_t>(wanted->size()));
    std::vector<SetAsideItems::Item> items;
    for (const auto& id : ids) {
        auto it = std::find_if(found.begin(), found.end(), [&](const auto& item) { return item.id == id; });
        // An id with no stored event is still recorded, with an empty name.
        items.push_back({id, it != found.end() ? it->name : std::string()});
    }
    setAside_.add(items);
}

void EventsDataCollector::getDataLimit(std::int64_t limit, Completion completion) {
    setAside_.warnOncePerLaunch([this](const Predicate& selection) { return namedEvents(*storage_.events, selection); });
    auto events = oldestEventsWithHeaders(limit);

    // The block keeps what it reads, so it is safe when the collector goes first.
    std::weak_ptr<DataCollectorDelegate> delegate;
    {
        // Only the weak reference is copied under the lock. A delegate set after this point
        // affects later batches, not this one.
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_;
    }
    queue_->async([mapper = mapper_, delegate = std::move(delegate), events = std::move(events),
                   completion = std::move(completion)] {
        // Having no events and failing to write them end the same way: no body, no ids and a count
        // of 0. The caller therefore gets no ids to delete for a batch that was not written.
        std::optional<Data> body = events.empty() ? std::nullopt : writtenBody(*mapper, delegate, events);
        if (!body) {
            completion(std::nullopt, {}, 0);
            return;
        }
        std::vector<UUID> ids;
        ids.reserve(events.size());
        for (const auto& event : events) ids.push_back(event->objectID());
        completion(std::move(body), std::move(ids), static_cast<std::int64_t>(events.size()));
    });
}

std::optional<Data> EventsDataCollector::writtenBody(const ModelsDataMapping& mapper,
                                                     const std::weak_ptr<DataCollectorDelegate>& delegate,
                                                     const std::vector<std::shared_ptr<Event>>& events) {
    struct Group {
        // Points into the header, so the events must keep their headers alive until the groups are
        // finished.
        const std::string* digest;
        std::string header;
        std::string events;
        std::string attributes;
    };
    std::vector<Group> groups;  // a run of events under one header joins the last group
    std::string object;
    for (const auto& event : events) {
        auto header = event->header();
        if (!header) continue;
        object.clear();
        // One event that cannot be written gives up the whole body, not just that event.
        if (!EventsBodyWriter::appendEvent(object, mapper, *event)) return std::nullopt;
        // Only the last group is compared. Events under headers A, A, B, A give three groups, A, B
        // and A, which keeps the events in time order across groups.
        if (groups.empty() || *groups.back().digest != header->md5Hash()) {
            Dictionary headerJSON = mapper.convertToDictionaryHeader(*header);
            // When the sender is already gone, the header goes out with the mapper's values alone.
            if (auto sender = delegate.lock()) headerJSON = sender->headerParamsHeader(*header, std::move(headerJSON));
            auto text = JSONSerialization::string(JSONUtilities::removeNonStandardValues(Value(std::move(headerJSON))));
            if (!text) return std::nullopt;
            groups.push_back(Group{&header->md5Hash(), std::move(*text), {}, {}});
        }
        // Attribute records go to their own list, so their order relative to the other events of
        // the group is not kept.
        std::string& list = event->eventName() == Event::kAttributeEventName ? groups.back().attributes : groups.back().events;
        if (!list.empty()) list += ',';
        list += object;
    }
    // Both lists are written even when empty, so a group of attribute records alone still has
    // "events":[].
    std::string body = "[";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i) body += ',';
        body.append("{\"attributes\":[").append(groups[i].attributes).append("],\"events\":[").append(groups[i].events);
        body.append("],\"header\":").append(groups[i].header).append("}");
    }
    body += ']';
    return Data(body.begin(), body.end());
}

}  // namespace tresk
