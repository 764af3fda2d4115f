#pragma once
// Events and their shared headers, as the event pipeline, the sessions code and the events
// collector see the data repository.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/EventContext.hpp"
#include "tresk/DB/FetchParameters.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"

namespace tresk {

/// Thread: the analytics queue in the library; any thread is safe. Callback: none. Overlap: yes (locked).
class EventStorage {
public:
    virtual ~EventStorage() = default;

    /// Stores the event under the header that its fields digest to (found or created); the new
    /// event's id, or none when the header fields or the data cannot be written as JSON.
    virtual std::optional<platform::foundation::UUID> addEventName(
        const std::string& name, const std::string& sessionID,
        const std::optional<std::vector<platform::foundation::Dictionary>>& experiments,
        const std::optional<std::vector<std::string>>& segments, const platform::foundation::Dictionary& dataJSON,
        const EventContext& context) = 0;
    virtual std::shared_ptr<EventHeader> fetchEventHeaderWithMD5(const std::string& md5) = 0;
    /// Every event gets its header attached (none when the header is gone) before the query runs.
    virtual std::vector<std::shared_ptr<Event>> fetchEventsWith(const FetchParameters& parameters) = 0;
    virtual void removeEventsWithIDs(const std::vector<platform::foundation::UUID>& ids) = 0;
    /// Events whose name is not the attribute marker.
    virtual std::int64_t countOfPureEvents() = 0;
    /// Events whose name is the attribute marker.
    virtual std::int64_t countOfPureAttributes() = 0;
    virtual std::int64_t countOfEvents() = 0;
    virtual std::vector<std::shared_ptr<EventHeader>> fetchAllEventHeaders() = 0;
    virtual void removeEventHeader(const std::shared_ptr<EventHeader>& header) = 0;
    /// Removes every header that no stored event refers to, as one step with respect to
    /// `addEventName`, so an event never ends up under a removed header.
    virtual void removeEventHeadersWithoutEvents() = 0;
};

}  // namespace tresk
