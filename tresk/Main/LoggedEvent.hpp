#pragma once
// One event call on its way from the caller's thread to the analytics queue: a record of fixed
// size in the inbox's reused blocks (see EventInbox), never boxed in a closure of its own.
#include <cstdint>
#include <string>
#include <variant>

#include "platform/foundation/Value.hpp"
#include "tresk/Main/EventOptions.hpp"

namespace tresk {

struct LoggedEvent {
    /// The data already written on the caller's thread as its stored payload (cleaned compact
    /// JSON), or, when `written` is false, the reason it could not be. The queue copies the
    /// bytes into the stored event's own block and leaves the record its room, so the caller
    /// and the queue do not contend for the caller's heap.
    struct Payload {
        platform::foundation::Data bytes;
        std::string error;
        bool written = true;
        /// Without a top-level "metadata" entry (see `Event::PayloadForm::plainJSON`).
        bool plain = false;
    };

    std::string name;
    std::int64_t duration = 0;
    EventOptions options;
    /// The (enriched) data, cleaned and written on the queue; or its payload written already.
    std::variant<platform::foundation::Dictionary, Payload> data;

    /// The payload, for a call that writes one: the record's own, with its room, or a new one
    /// in place of a dictionary.
    Payload& payloadToWrite() {
        if (auto* payload = std::get_if<Payload>(&data)) return *payload;
        return data.emplace<Payload>();
    }
};

}  // namespace tresk
