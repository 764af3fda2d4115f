#include "tresk/Core/EventsDataCollector.hpp"

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/DB/FetchParameters.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::UUID;
using platform::foundation::Value;

namespace {
constexpr std::int64_t kDefaultBatchSize = 100;
}

EventsDataCollector::EventsDataCollector(SenderDataStorage storage, std::shared_ptr<ModelsDataMapping> mapper,
                                         std::shared_ptr<DispatchQueueing> queue)
    : storage_(std::move(storage)), mapper_(std::move(mapper)), queue_(std::move(queue)) {}

std::shared_ptr<DataCollectorDelegate> EventsDataCollector::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void EventsDataCollector::setDelegate(std::weak_ptr<DataCollectorDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void EventsDataCollector::getDataCompletion(Completion completion) { getDataLimit(kDefaultBatchSize, std::move(completion)); }

void EventsDataCollector::getDataLimit(std::int64_t limit, Completion completion) {
    FetchParameters parameters(std::nullopt, std::vector<SortDescriptor>{SortDescriptor("timestamp", true)}, limit);
    auto events = storage_.events->fetchEventsWith(parameters);

    // The block keeps what it reads, so it is safe when the collector goes first.
    std::weak_ptr<DataCollectorDelegate> delegate;
    {
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_;
    }
    queue_->async([mapper = mapper_, delegate = std::move(delegate), events = std::move(events),
                   completion = std::move(completion)] {
        if (events.empty()) {
            completion(std::nullopt, {}, 0);
            return;
        }
        Value groups = JSONUtilities::removeNonStandardValues(Value(groupedByHeader(*mapper, delegate, events)));
        std::optional<Data> body;
        if (JSONSerialization::isValidJSONObject(groups)) {
            auto written = JSONSerialization::data(groups);
            if (written.ok()) body = std::move(written.value());
        }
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

Array EventsDataCollector::sortEventsPerHeaderUnsortedEventsData(const std::vector<std::shared_ptr<Event>>& events) const {
    std::weak_ptr<DataCollectorDelegate> delegate;
    {
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_;
    }
    return groupedByHeader(*mapper_, delegate, events);
}

Array EventsDataCollector::groupedByHeader(const ModelsDataMapping& mapper, const std::weak_ptr<DataCollectorDelegate>& delegate,
                                           const std::vector<std::shared_ptr<Event>>& events) {
    struct Group {
        std::string digest;
        Dictionary header;
        Array events;
        Array attributes;
    };
    std::vector<Group> groups;  // a run of events under one header joins the last group

    for (const auto& event : events) {
        auto header = event->header();
        if (!header) continue;
        Value object(mapper.convertToDictionaryEvent(*event));
        bool isAttribute = event->eventName() == Event::kAttributeEventName;
        const std::string& digest = header->md5Hash();

        Group* target = !groups.empty() && groups.back().digest == digest ? &groups.back() : nullptr;
        if (target) {
            (isAttribute ? target->attributes : target->events).push_back(std::move(object));
        } else {
            Dictionary headerJSON = mapper.convertToDictionaryHeader(*header);
            if (auto sender = delegate.lock()) headerJSON = sender->headerParamsHeader(*header, std::move(headerJSON));
            Group group{digest, std::move(headerJSON), {}, {}};
            (isAttribute ? group.attributes : group.events).push_back(std::move(object));
            groups.push_back(std::move(group));
        }
    }

    Array result;
    result.reserve(groups.size());
    for (auto& group : groups) {
        result.emplace_back(Dictionary{{"header", std::move(group.header)},
                                       {"events", std::move(group.events)},
                                       {"attributes", std::move(group.attributes)}});
    }
    return result;
}

}  // namespace tresk
