#pragma once
// Builds the reports body: the stored request reports as one
// [{"header": {device and app facts}, "requests": [report, ...]}] array. Called by the reports
// sender on the analytics queue; records are fetched and decoded on the calling thread, the body
// is built and the completion called on the collector's queue.
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Value.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/SenderDataCollector.hpp"
#include "tresk/Core/SetAsideItems.hpp"
#include "tresk/Main/EnvironmentVariables.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"

namespace tresk {

class HttpReportsDataCollector final : public SenderDataCollector {
public:
    /// The preference under which the ids of the set-aside reports are recorded.
    static constexpr const char* kSetAsideRequestInfoIDsKey = "kSetAsideRequestInfoIDs";

    /// Takes the environment and the location resolver from the container, where both must be
    /// registered by now. `preferences` keeps the set-aside reports aside across launches (none:
    /// this launch only).
    HttpReportsDataCollector(SenderDataStorage storage, std::shared_ptr<DispatchQueueing> queue, std::string appName,
                             UserDefaultsRef preferences = nullptr);

    const SenderDataStorage& storage() const override { return storage_; }
    /// Kept for the sender; the reports body needs nothing of it.
    std::shared_ptr<DataCollectorDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<DataCollectorDelegate> delegate) override;
    ItemKind itemKind() const override { return ItemKind::requestInfos; }

    std::string appName() const;
    void setAppName(std::string appName);

    /// The same as a batch of the default size (`SenderDefaults::kBatchSizeItems`).
    void getDataCompletion(Completion completion) override;
    /// Up to `limit` records, in no defined order. The ids cover every fetched record, those that
    /// do not decode as a JSON object included, so the sender deletes them with the rest after
    /// the upload; the count is that of the decoded ones. Nothing stored: (none, [], 0).
    /// Set-aside reports are left out, and counted in one warning line a launch.
    void getDataLimit(std::int64_t limit, Completion completion) override;
    /// Logs a warning line naming the reports by id.
    void setAside(const std::vector<platform::foundation::UUID>& ids) override;

private:
    SenderDataStorage storage_;
    std::shared_ptr<DispatchQueueing> queue_;
    Injected<EnvironmentVariables> environment_;
    Injected<OVSettingsLocationProviding> locationResolver_;
    mutable std::mutex mutex_;
    std::string appName_;                          // guarded by mutex_
    std::weak_ptr<DataCollectorDelegate> delegate_;  // guarded by mutex_
    SetAsideItems setAside_;
};

}  // namespace tresk
