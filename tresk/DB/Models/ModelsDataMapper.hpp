#pragma once
// The upload form of one stored event and one stored header: the objects the events body is
// made of.
#include <cstdint>
#include <optional>

#include "platform/foundation/Value.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"

namespace tresk {

/// Thread: any (the collector's queue). Callback: none. Overlap: yes (pure functions of the entity).
class ModelsDataMapping {
public:
    virtual ~ModelsDataMapping() = default;
    virtual platform::foundation::Dictionary convertToDictionaryEvent(const Event& event) const = 0;
    virtual platform::foundation::Dictionary convertToDictionaryHeader(const EventHeader& header) const = 0;
};

class ModelsDataMapper final : public ModelsDataMapping {
public:
    /// An attribute record gives its payload as stored; an ordinary event gives "event_type",
    /// "timestamp", "is_background", "duration" (when positive), "event_id" (when it has a uid)
    /// and "data", the payload with its "metadata" object.
    platform::foundation::Dictionary convertToDictionaryEvent(const Event& event) const override;
    /// "session_id", "version", "segments", "experiments", "language_code", "country_code",
    /// "user_id"; optional ones only when present and readable.
    platform::foundation::Dictionary convertToDictionaryHeader(const EventHeader& header) const override;

    /// Milliseconds truncated towards zero, or none when they do not fit a signed 64-bit integer.
    static std::optional<std::int64_t> truncatedMilliseconds(double value);
};

}  // namespace tresk
