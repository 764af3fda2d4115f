/*
 * Keeps events, the headers they share and request reports in a file database, and triggers full
 * saves according to the saving behavior and the app's foreground state. On the way in, the fields
 * common to a batch are turned into JSON whose digest finds or creates a header, and the events
 * are stored with that header's ID. On the way out, headers are attached by ID, and events whose
 * header is not found are held back from later fetches. Creating and removing headers happens
 * under headersMutex_, and the save rule runs after that lock is released.
 */
#include "tresk/DB/DataRepository.hpp"

#include <unordered_map>
#include <unordered_set>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/Categories/DataMD5.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::Value;

namespace {

Array toArray(const std::vector<Dictionary>& list) { return Array(list.begin(), list.end()); }
Array toArray(const std::vector<std::string>& list) { return Array(list.begin(), list.end()); }

}  // namespace

// An empty version provider is replaced by one that returns nullopt, so addEvents can call
// appVersion_ without a check. Observers cannot be registered here, because weak_from_this yields
// an empty pointer until a shared_ptr owns the object; make does it afterwards.
DataRepository::DataRepository(std::shared_ptr<FileDatabase> storage,
                               std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter,
                               SavingBehavior savingBehavior, bool isInBackground, AppVersionProvider appVersion,
                               platform::dispatch::QueueRef changesQueue)
    : savingBehavior_(savingBehavior),
      isInBackground_(isInBackground),
      storage_(std::move(storage)),
      notificationCenter_(std::move(notificationCenter)),
      appVersion_(appVersion ? std::move(appVersion) : AppVersionProvider([] { return std::optional<std::string>(); })),
      changesQueue_(std::move(changesQueue)) {
    if (changesQueue_) storage_->setChangesQueue(changesQueue_);
}

std::shared_ptr<DataRepository> DataRepository::make(std::shared_ptr<FileDatabase> storage,
                                                     std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter,
                                                     SavingBehavior savingBehavior, bool isInBackground,
                                                     AppVersionProvider appVersion, platform::dispatch::QueueRef changesQueue) {
    auto repository = std::make_shared<DataRepository>(std::move(storage), std::move(notificationCenter), savingBehavior,
                                                       isInBackground, std::move(appVersion), std::move(changesQueue));
    // Loading comes first because the check for missing headers compares stored events with stored
    // headers. Observers come last, so no lifecycle notification reaches a repository that is
    // still loading.
    repository->loadFromDisk();
    repository->holdBackEventsWithoutHeaders();
    repository->registerObservers();
    return repository;
}

// The callbacks hold only a weak pointer, so the notification center does not keep the repository
// alive, and a notification that arrives after its destruction does nothing. While a handler runs,
// the locked pointer keeps the object in existence.
void DataRepository::registerObservers() {
    std::weak_ptr<DataRepository> weak = weak_from_this();
    auto observe = [&](const char* name, void (DataRepository::*handler)()) {
        observers_.push_back(notificationCenter_->addObserver(name, nullptr, nullptr, [weak, handler](const auto&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        }));
    };
    observe(platform::uikit::UIApplicationWillTerminateNotification, &DataRepository::willTerminate);
    observe(platform::uikit::UIApplicationDidEnterBackgroundNotification, &DataRepository::didEnterBackground);
    observe(platform::uikit::UIApplicationWillEnterForegroundNotification, &DataRepository::willEnterForeground);
}

void DataRepository::willTerminate() {
    // On the changes queue itself, waiting for a block queued behind the current one would only
    // run into the timeout, so the journal is flushed directly there, as it is when there is no
    // queue.
    if (!changesQueue_ || changesQueue_->isCurrent()) {
        flushJournal();
    } else {
        // What was submitted for storing before this notification is stored first; the host's
        // thread waits no longer than an upload may hold the termination up.
        auto done = std::make_shared<platform::dispatch::DispatchSemaphore>();
        std::weak_ptr<DataRepository> weak = weak_from_this();
        // The block shares ownership of the semaphore because the wait below can time out and this
        // method return before the block runs. It signals even when the repository is already
        // gone, so the waiting thread is not held for the full timeout.
        changesQueue_->async([weak, done] {
            if (auto self = weak.lock()) self->flushJournal();
            done->signal();
        });
        if (!done->wait(SenderDefaults::kTerminationWaitSeconds))
            ovsLog("The store could not make every event durable before the app terminated", MessageLoggingLevel::warning);
    }
    // Requested after the journal flush, so that stored changes do not depend on a full save
    // finishing before the process ends.
    storage_->requestSave();
}

void DataRepository::didEnterBackground() {
    // Set before the save is requested, so a change made from here on asks for its own save
    // through applySaveRule.
    isInBackground_ = true;
    if (!changesQueue_) {
        storage_->requestSave();
        return;
    }
    // Behind the changes already submitted, and next to the facade's own request for this trip.
    std::weak_ptr<DataRepository> weak = weak_from_this();
    changesQueue_->async([weak] {
        if (auto self = weak.lock()) self->storage_->requestSave();
    });
}

void DataRepository::willEnterForeground() { isInBackground_ = false; }

// With default_ in the foreground this does nothing, and the change rests on the journal until a
// later full save. With afterEveryModification the save runs on the calling thread, in the
// background too, since that case is tested first. The methods that take headersMutex_ call this
// after releasing it, so a save does not hold up header work on other threads.
void DataRepository::applySaveRule() {
    if (savingBehavior_ == SavingBehavior::afterEveryModification) saveToDisk();
    // Every change is in the journal already; in the background the full save that covers it
    // is one queued behind the changes, not one per change.
    else if (isInBackground_.load()) storage_->requestSave();
}

bool DataRepository::flushJournal() { return storage_->flushJournal(); }

void DataRepository::requestSave() { storage_->requestSave(); }

// The empty synchronous block returns after the work queued ahead of it, including the request
// that didEnterBackground sends through the queue. It is skipped on the queue itself, where sync
// would wait for its own caller.
void DataRepository::waitForRequestedSaves() {
    // Requests on their way through the changes queue first.
    if (changesQueue_ && !changesQueue_->isCurrent()) changesQueue_->sync([] {});
    storage_->waitForRequestedSaves();
}

// The result is the input of the digest that identifies a header. A change to its form, escaping
// included, would give the same fields a new digest, and headers already stored would no longer be
// matched.
platform::foundation::Result<std::string> DataRepository::headerJSON(const Dictionary& headerMap) {
    auto text = JSONSerialization::string(headerMap);
    if (!text) return text.error();
    // In compact JSON a solidus can only stand inside a string, where "\/" means the same.
    std::string escaped;
    escaped.reserve(text->size());
    // For example, the five characters a/b/c become the seven characters a\/b\/c; the reserve
    // covers the unescaped length, and the string grows if needed.
    for (char c : *text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Tries the last header used, then a stored header with the same digest, and only then creates
// one. Without the caller's lock, two threads could both miss the digest and store two headers for
// the same fields. The event name serves only the error message.
std::shared_ptr<EventHeader> DataRepository::headerFor(const HeaderFields& fields, const std::string& eventName) {
    // Most events share the previous event's header: then neither its JSON nor its digest is
    // made again. The cached header counts only while it is still stored.
    if (lastHeader_ && lastHeader_->fields == fields &&
        storage_->fetchObjectWithID<EventHeader>(lastHeader_->header->objectID()))
        return lastHeader_->header;

    // A missing list and an empty one both become an empty array and so give the same digest.
    // HeaderFields still compares them as different, so switching between them misses the cached
    // header but finds the same stored one by digest.
    Array experimentsList = fields.experiments ? toArray(*fields.experiments) : Array{};
    Array segmentsList = fields.segments ? toArray(*fields.segments) : Array{};
    // The keys are part of the digested text exactly as spelled here; altering one would change
    // the digest of every header.
    Dictionary headerMap{{"session_id", fields.sessionID},
                         {"experiments", experimentsList},
                         {"segments", segmentsList},
                         {"country_code", fields.countryCode},
                         {"langauge_code", fields.languageCode}};
    // An absent user ID or app version leaves its key out instead of writing a null, and the
    // digest depends on that difference.
    if (fields.userId) headerMap["user_id"] = Value::integer(*fields.userId);
    if (fields.appVersion) headerMap["app_version"] = *fields.appVersion;
    auto header = headerJSON(headerMap);
    if (!header) {
        ovsLog("The event \"" + eventName + "\" was not stored: its header cannot be written as JSON (" +
                   header.error().description + ")",
               MessageLoggingLevel::error);
        return nullptr;
    }
    auto digest = md5(*header);
    // A cache miss does not mean a new header: one loaded from disk, or used before the last one,
    // is found here when its digest agrees.
    auto eventHeader = fetchEventHeaderWithMD5(digest);
    if (!eventHeader) {
        // An empty list is serialized like any other, so nullopt results only when serialization
        // fails.
        auto asField = [](const Array& list) -> std::optional<platform::foundation::Data> {
            auto data = JSONSerialization::data(list);
            if (!data) return std::nullopt;
            return std::move(data.value());
        };
        eventHeader = std::make_shared<EventHeader>(asField(experimentsList), asField(segmentsList), fields.appVersion,
                                                    fields.sessionID, fields.languageCode, fields.countryCode,
                                                    fields.userId, digest);
        // Stored here, before addEvents stores the events that refer to it by ID.
        storage_->addObject(eventHeader);
    }
    lastHeader_ = CachedHeader{fields, eventHeader};
    return eventHeader;
}

// Runs a single event through addEvents as a batch of one. The payload is serialized before a
// header is looked up, so an event whose data cannot be written leaves no new header behind.
std::optional<platform::foundation::UUID> DataRepository::addEventName(
    const std::string& name, const std::string& sessionID, const std::optional<std::vector<Dictionary>>& experiments,
    const std::optional<std::vector<std::string>>& segments, const Dictionary& dataJSON, const EventContext& context) {
    // The payload is written from the caller's dictionary; only an automatic event's metadata
    // needs a copy.
    auto payloadData = [&] {
        if (!context.isAutoGenerated) return JSONSerialization::data(dataJSON);
        Dictionary payload = dataJSON;
        // Replaces any "metadata" value the caller supplied, in the copy only.
        payload["metadata"] = Dictionary{{"auto_generated", true}};
        return JSONSerialization::data(payload);
    }();
    if (!payloadData) {
        ovsLog("The event \"" + name + "\" was not stored: its data cannot be written as JSON (" +
                   payloadData.error().description + ")",
               MessageLoggingLevel::error);
        return std::nullopt;
    }
    std::vector<NewEvent> events(1);
    events.front() = NewEvent{name, std::move(payloadData.value()), context.timestamp, context.duration};
    auto ids = addEvents(NewEventsHeader{sessionID, experiments, segments, context.countryCode, context.languageCode,
                                         context.userId},
                         events);
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

// Names and payloads are moved out of the batch, so the caller must not rely on them after a
// successful call. When the header fails, the batch is left untouched.
std::vector<platform::foundation::UUID> DataRepository::addEvents(const NewEventsHeader& header,
                                                                  std::vector<NewEvent>& events) {
    std::vector<platform::foundation::UUID> ids;
    // Returns before front() is used on an empty batch, and neither creates a header nor triggers
    // a save.
    if (events.empty()) return ids;
    // The version provider is called before the lock is taken, so it does not run under
    // headersMutex_.
    HeaderFields fields{header, appVersion_()};
    {
        // Held from the header lookup to the insertion of the events. Otherwise
        // removeEventHeadersWithoutEvents could run in between and delete a header that has no
        // stored events yet.
        std::lock_guard guard(headersMutex_);
        auto eventHeader = headerFor(fields, events.front().name);
        if (!eventHeader) {
            // Starts at 1 because the call above has logged the first event: a batch of three
            // gives one message there and two here.
            for (std::size_t i = 1; i < events.size(); ++i) headerFor(fields, events[i].name);  // each is logged
            return ids;
        }
        // Read once, so the whole batch carries the same background flag even if the app changes
        // state meanwhile.
        const bool background = isInBackground_.load();
        std::vector<std::shared_ptr<Event>> made;
        made.reserve(events.size());
        ids.reserve(events.size());
        for (auto& added : events) {
            auto event = std::make_shared<Event>(std::move(added.payload), std::move(added.name), added.timestamp,
                                                 added.duration, eventHeader->objectID(), background,
                                                 platform::foundation::UUID(), added.form);
            event->setHeader(eventHeader);
            ids.push_back(event->objectID());
            made.push_back(std::move(event));
        }
        storage_->addObjects(made);
    }
    applySaveRule();
    return ids;
}

// Returns null both when nothing matches and when the query fails. It takes no lock because
// headerFor calls it with headersMutex_ held, and that mutex is not recursive.
std::shared_ptr<EventHeader> DataRepository::fetchEventHeaderWithMD5(const std::string& md5Hash) {
    auto found = storage_->fetchObjectsParameters<EventHeader>(FetchParameters(Predicate::equal("md5Hash", md5Hash)));
    return found && !found->empty() ? found->front() : nullptr;
}

// A failed query yields an empty list. Events found to have no header are still part of this
// result, with a null header, so callers must be ready for one.
std::vector<std::shared_ptr<Event>> DataRepository::fetchEventsWith(const FetchParameters& parameters) {
    // Headers are attached to what the query returns: no predicate looks at them, and a batch
    // must not cost the whole backlog.
    auto events = storage_->fetchObjectsParameters<Event>(parameters).value_or(std::vector<std::shared_ptr<Event>>{});
    std::unordered_map<platform::foundation::UUID, std::shared_ptr<EventHeader>> headers;
    std::vector<platform::foundation::UUID> headerless;
    for (auto& event : events) {
        // Missing headers are remembered as null too, so each distinct ID is looked up once per
        // call: 100 events under 2 headers cost 2 lookups.
        auto [it, isNew] = headers.try_emplace(event->headerObjectID());
        if (isNew) it->second = storage_->fetchObjectWithID<EventHeader>(event->headerObjectID());
        event->setHeader(it->second);
        if (!it->second) headerless.push_back(event->objectID());
    }
    // Found once (their header went while they stayed): later fetches never read them again.
    if (!headerless.empty()) {
        storage_->holdBackObjects<Event>(headerless);
        logHeaderlessEventsOnce();
    }
    return events;
}

// IDs with no stored event are skipped, so a repeated ID does no harm. Headers left unused stay
// until removeEventHeadersWithoutEvents runs.
void DataRepository::removeEventsWithIDs(const std::vector<platform::foundation::UUID>& ids) {
    for (const auto& id : ids)
        if (auto event = storage_->fetchObjectWithID<Event>(id)) storage_->removeObject(*event);
    applySaveRule();
}

void DataRepository::holdBackEventsWithoutHeaders() {
    std::unordered_set<platform::foundation::UUID> stored;
    for (const auto& header : fetchAllEventHeaders()) stored.insert(header->objectID());
    std::vector<platform::foundation::UUID> headerless;
    for (const auto& event : storage_->fetchAllObjects<Event>().value_or(std::vector<std::shared_ptr<Event>>{}))
        if (!stored.count(event->headerObjectID())) headerless.push_back(event->objectID());
    if (headerless.empty()) return;
    storage_->holdBackObjects<Event>(headerless);
    logHeaderlessEventsOnce();
}

void DataRepository::logHeaderlessEventsOnce() {
    // exchange returns the previous value, so of several threads only the first goes on to log.
    // The count is taken at that moment and does not cover events held back later.
    if (headerlessLogged_.exchange(true)) return;
    ovsLog(std::to_string(storage_->countOfHeldBackObjects<Event>()) +
               " stored events have no header; they are kept on the device and left out of uploads",
           MessageLoggingLevel::warning);
}

// Attributes are stored as events under a reserved name, and this count and the next split on it:
// 10 events of which 3 bear that name give 7 here and 3 there.
std::int64_t DataRepository::countOfPureEvents() {
    return storage_->countOfObjectsOfType<Event>(
        FetchParameters(Predicate::notEqual("eventName", Event::kAttributeEventName)));
}

std::int64_t DataRepository::countOfPureAttributes() {
    return storage_->countOfObjectsOfType<Event>(FetchParameters(Predicate::equal("eventName", Event::kAttributeEventName)));
}

std::int64_t DataRepository::countOfEvents() { return storage_->countOfObjectsOfType<Event>(); }

std::vector<std::shared_ptr<EventHeader>> DataRepository::fetchAllEventHeaders() {
    return storage_->fetchAllObjects<EventHeader>().value_or(std::vector<std::shared_ptr<EventHeader>>{});
}

// Does not check whether events still refer to the header; such events are held back once a fetch
// meets them. lastHeader_ may keep pointing to the removed header, which is why headerFor checks
// the storage before reusing it.
void DataRepository::removeEventHeader(const std::shared_ptr<EventHeader>& header) {
    if (header) {
        std::lock_guard guard(headersMutex_);
        storage_->removeObject(*header);
    }
    applySaveRule();
}

// Collects the header IDs in use, then removes the headers outside that set. With events under A
// and B and headers A, B and C stored, only C goes. The save rule is applied only if something was
// removed.
void DataRepository::removeEventHeadersWithoutEvents() {
    bool removed = false;
    {
        std::lock_guard guard(headersMutex_);
        std::unordered_set<platform::foundation::UUID> used;
        for (const auto& event : storage_->fetchAllObjects<Event>().value_or(std::vector<std::shared_ptr<Event>>{}))
            used.insert(event->headerObjectID());
        for (const auto& header : fetchAllEventHeaders()) {
            if (used.count(header->objectID())) continue;
            storage_->removeObject(*header);
            removed = true;
        }
    }
    if (removed) applySaveRule();
}

void DataRepository::addRequestInfoWith(const Dictionary& report) {
    auto data = JSONSerialization::data(report);
    if (!data) {
        ovsLog("The request report was not stored: it cannot be written as JSON (" + data.error().description + ")",
               MessageLoggingLevel::error);
        return;
    }
    storage_->addObject(std::make_shared<RequestInfo>(std::move(data.value())));
    applySaveRule();
}

std::vector<std::shared_ptr<RequestInfo>> DataRepository::fetchRequestInfosWith(const FetchParameters& parameters) {
    return storage_->fetchObjectsParameters<RequestInfo>(parameters).value_or(std::vector<std::shared_ptr<RequestInfo>>{});
}

void DataRepository::removeRequestInfosWithIDs(const std::vector<platform::foundation::UUID>& ids) {
    for (const auto& id : ids)
        if (auto info = storage_->fetchObjectWithID<RequestInfo>(id)) storage_->removeObject(*info);
}

std::int64_t DataRepository::countOfRequestInfos() { return storage_->countOfObjectsOfType<RequestInfo>(); }

std::map<std::string, std::int64_t> DataRepository::sizesOnDiskInDedicatedDirectory() {
    return storage_->sizesOnDiskInDedicatedDirectory();
}
void DataRepository::cleanupFilesInTmpDirectory() { storage_->cleanupFilesInTmpDirectory(); }
void DataRepository::loadFromDisk() { storage_->loadFromDisk(); }
void DataRepository::saveToDisk() { storage_->saveToDisk(); }

}  // namespace tresk
