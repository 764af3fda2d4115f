#pragma once
// Stands in for the request-reports collector of the monitoring subsystem: the stored reports
// up to the limit, as one JSON array, for suites that drive a reports sender.
#include <memory>

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/SenderDataCollector.hpp"
#include "tresk/DB/FetchParameters.hpp"

namespace ovtest {

class StoredReportsCollector final : public tresk::SenderDataCollector {
public:
    StoredReportsCollector(tresk::SenderDataStorage storage, std::shared_ptr<tresk::DispatchQueueing> queue)
        : storage_(std::move(storage)), queue_(std::move(queue)) {}
    const tresk::SenderDataStorage& storage() const override { return storage_; }
    std::shared_ptr<tresk::DataCollectorDelegate> delegate() const override { return nullptr; }
    void setDelegate(std::weak_ptr<tresk::DataCollectorDelegate>) override {}
    ItemKind itemKind() const override { return ItemKind::requestInfos; }
    void getDataCompletion(Completion completion) override { getDataLimit(100, std::move(completion)); }
    /// This stand-in keeps nothing aside: the suites using it never answer "too large".
    void setAside(const std::vector<platform::foundation::UUID>&) override {}
    void getDataLimit(std::int64_t limit, Completion completion) override {
        auto reports = storage_.requestInfos->fetchRequestInfosWith(tresk::FetchParameters(std::nullopt, std::nullopt, limit));
        queue_->async([reports, completion] {
            if (reports.empty()) return completion(std::nullopt, {}, 0);
            platform::foundation::Array list;
            std::vector<platform::foundation::UUID> ids;
            for (const auto& report : reports) {
                list.push_back(platform::foundation::JSONSerialization::jsonObject(report->data()).valueOr(platform::foundation::Value()));
                ids.push_back(report->objectID());
            }
            auto body = platform::foundation::JSONSerialization::data(platform::foundation::Value(list));
            completion(body.ok() ? std::optional<platform::foundation::Data>(*body) : std::nullopt, ids, static_cast<std::int64_t>(ids.size()));
        });
    }

private:
    tresk::SenderDataStorage storage_;
    std::shared_ptr<tresk::DispatchQueueing> queue_;
};

}  // namespace ovtest
