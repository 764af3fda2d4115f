#pragma once
// Builds the events body: the oldest stored events, grouped into runs that share one header,
// each run an object of "header", "events" and "attributes". Called on the analytics queue; the
// grouping and the completion run on the collector's queue (the same serial queue).
#include <atomic>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/SenderDataCollector.hpp"
#include "tresk/Core/SetAsideItems.hpp"
#include "tresk/DB/Models/ModelsDataMapper.hpp"

namespace tresk {

class EventsDataCollector final : public SenderDataCollector {
public:
    /// The preference under which the ids of the set-aside events are recorded.
    static constexpr const char* kSetAsideEventIDsKey = "kSetAsideEventIDs";

    /// `preferences` keeps the set-aside events aside across launches (none: this launch only).
    EventsDataCollector(SenderDataStorage storage, std::shared_ptr<ModelsDataMapping> mapper,
                        std::shared_ptr<DispatchQueueing> queue, UserDefaultsRef preferences = nullptr);

    const SenderDataStorage& storage() const override { return storage_; }
    std::shared_ptr<DataCollectorDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<DataCollectorDelegate> delegate) override;
    ItemKind itemKind() const override { return ItemKind::events; }

    /// The same as a batch of the default size (`SenderDefaults::kBatchSizeItems`).
    void getDataCompletion(Completion completion) override;
    /// Fetches on the calling thread; groups, writes and completes on the queue. Events whose
    /// header is gone are neither sent nor handed back for deletion: they stay stored (logged
    /// once) and the batch takes the next events instead. Set-aside events are left out the same
    /// way, and named in one warning line a launch.
    void getDataLimit(std::int64_t limit, Completion completion) override;
    /// Logs a warning line naming the events.
    void setAside(const std::vector<platform::foundation::UUID>& ids) override;

private:
    std::vector<std::shared_ptr<Event>> oldestEventsWithHeaders(std::int64_t limit);
    /// The body's text: consecutive events of one header form a group of "header", "events" and
    /// "attributes"; none when a part cannot be written as JSON.
    static std::optional<platform::foundation::Data> writtenBody(const ModelsDataMapping& mapper,
                                                                 const std::weak_ptr<DataCollectorDelegate>& delegate,
                                                                 const std::vector<std::shared_ptr<Event>>& events);

    SenderDataStorage storage_;
    std::shared_ptr<ModelsDataMapping> mapper_;
    std::shared_ptr<DispatchQueueing> queue_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<DataCollectorDelegate> delegate_;
    SetAsideItems setAside_;
};

}  // namespace tresk
