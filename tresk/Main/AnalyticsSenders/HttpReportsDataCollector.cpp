/*
 * Turns stored request reports into one JSON upload body plus the ids its caller may delete
 * afterwards. A collection fetches and decodes on the caller's thread, then moves the results into
 * a block on the queue that adds the header, serializes and calls the completion. The app name and
 * the delegate share one mutex, while set-aside ids feed back into later fetches as an exclusion.
 */
#include "tresk/Main/AnalyticsSenders/HttpReportsDataCollector.hpp"

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/FetchParameters.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::UUID;
using platform::foundation::Value;

HttpReportsDataCollector::HttpReportsDataCollector(SenderDataStorage storage, std::shared_ptr<DispatchQueueing> queue,
                                                   std::string appName, UserDefaultsRef preferences)
    : storage_(std::move(storage)),
      queue_(std::move(queue)),
      appName_(std::move(appName)),
      setAside_(std::move(preferences), kSetAsideRequestInfoIDsKey, "request reports") {}

// The weak reference is promoted under the lock, so the result is null once the delegate is gone.
std::shared_ptr<DataCollectorDelegate> HttpReportsDataCollector::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void HttpReportsDataCollector::setDelegate(std::weak_ptr<DataCollectorDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::string HttpReportsDataCollector::appName() const {
    std::lock_guard lock(mutex_);
    return appName_;
}

void HttpReportsDataCollector::setAppName(std::string appName) {
    std::lock_guard lock(mutex_);
    appName_ = std::move(appName);
}

void HttpReportsDataCollector::getDataCompletion(Completion completion) {
    getDataLimit(SenderDefaults::kBatchSizeItems, std::move(completion));
}

// Ids recorded here are filtered out by the exclusion in getDataLimit, so a refused report stops
// occupying later batches.
void HttpReportsDataCollector::setAside(const std::vector<UUID>& ids) {
    std::vector<SetAsideItems::Item> items;
    for (const auto& id : ids) items.push_back({id, {}});
    setAside_.add(items);
}

void HttpReportsDataCollector::getDataLimit(std::int64_t limit, Completion completion) {
    // Without a report store the empty answer still goes through the queue, so the caller gets its
    // completion the same way in both cases.
    if (!storage_.requestInfos) return queue_->async([completion = std::move(completion)] { completion(std::nullopt, {}, 0); });
    setAside_.warnOncePerLaunch([this](const Predicate& selection) {
        std::vector<SetAsideItems::Item> items;
        for (const auto& record : storage_.requestInfos->fetchRequestInfosWith(FetchParameters(selection)))
            items.push_back({record->objectID(), {}});
        return items;
    });
    // The exclusion belongs in the fetch itself: with a limit of 1, filtering afterwards could
    // leave nothing although other reports are waiting.
    auto records = storage_.requestInfos->fetchRequestInfosWith(FetchParameters(setAside_.exclusion(), std::nullopt, limit));
    Array requests;
    std::vector<UUID> ids;
    ids.reserve(records.size());
    for (const auto& record : records) {
        // Recorded before decoding, so ids can outnumber requests: five records with one broken
        // give five ids and four requests.
        ids.push_back(record->objectID());
        auto decoded = JSONSerialization::jsonObject(record->data());
        if (decoded.ok() && decoded.value().isDictionary()) {
            requests.push_back(std::move(decoded.value()));
        } else {
            ovsLog("HttpReportsDataCollector: stored request report " + record->objectID().uuidString() +
                   " is not a JSON object; it is dropped with the next upload");
        }
    }

    // The block captures values instead of the collector, so it does not depend on the collector's
    // lifetime. It is mutable because requests and ids are moved out of it.
    queue_->async([environment = environment_.wrappedValue, location = locationResolver_.wrappedValue,
                   appName = appName(), requests = std::move(requests), ids = std::move(ids),
                   completion = std::move(completion)]() mutable {
        // Undecodable records alone still make a body, so that their deletion is not held up.
        if (ids.empty()) {
            completion(std::nullopt, {}, 0);
            return;
        }
        Dictionary header;
        if (location) header["country_code"] = location->countryCode();
        if (environment) header["version"] = environment->versionString();
        header["app"] = appName;
        header["platform"] = "apple";
        if (environment) {
            header["device_id"] = environment->deviceId();
            header["new_install"] = environment->isNewInstall();
        }
        // Must be read before the next statement moves requests away.
        auto count = static_cast<std::int64_t>(requests.size());
        Value body = JSONUtilities::removeNonStandardValues(
            Value(Array{Value(Dictionary{{"header", Value(std::move(header))}, {"requests", Value(std::move(requests))}})}));
        auto data = JSONSerialization::data(body);
        // A failed serialization looks like an empty store to the caller; no ids are handed over,
        // so the records stay stored.
        if (!data.ok()) {
            completion(std::nullopt, {}, 0);
            return;
        }
        completion(std::move(data.value()), std::move(ids), count);
    });
}

}  // namespace tresk
