#pragma once
// The collector interface of the batch senders: one upload body from the oldest stored items.
// Implemented by the events collector and by the request-reports collector.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/Core/DataCollectorDelegate.hpp"
#include "tresk/Core/SenderDataStorage.hpp"

namespace tresk {

/// Thread: any for the accessors (locked). Callback: none. Overlap: yes.
class SenderDataCollector {
public:
    /// The serialised body or none; the ids of every stored item the body accounts for (deleted
    /// after a successful upload); the number of items fetched. Nothing to send: (none, [], 0).
    using Completion = std::function<void(std::optional<platform::foundation::Data> body,
                                          std::vector<platform::foundation::UUID> ids, std::int64_t count)>;

    /// Which stored records the body is made of, and so what the sender counts and deletes.
    enum class ItemKind { events, requestInfos };

    virtual ~SenderDataCollector() = default;

    virtual const SenderDataStorage& storage() const = 0;
    virtual std::shared_ptr<DataCollectorDelegate> delegate() const = 0;
    /// Held weakly: a collector outlived by its sender builds headers without its parameters.
    virtual void setDelegate(std::weak_ptr<DataCollectorDelegate> delegate) = 0;
    virtual ItemKind itemKind() const = 0;

    /// Collects without a caller-given limit.
    /// Thread: the sender's queue (the analytics queue). Callback: later, never inline. Overlap: no (serial).
    virtual void getDataCompletion(Completion completion) = 0;
    /// Collects at most `limit` items; the completion runs once, on the collector's queue.
    /// Thread: the sender's queue (the analytics queue). Callback: later, never inline. Overlap: no (serial).
    virtual void getDataLimit(std::int64_t limit, Completion completion) = 0;
    /// Keeps these stored items on the device and out of every later body, this launch and the
    /// next ones: the server refused each of them, alone, as too large.
    /// Thread: the sender's queue (the analytics queue). Callback: none. Overlap: no (serial).
    virtual void setAside(const std::vector<platform::foundation::UUID>& ids) = 0;
};

}  // namespace tresk
