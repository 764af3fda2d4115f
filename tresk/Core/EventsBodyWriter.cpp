/*
 * Appends one event to a growing text in one of two ways. A payload known to be copyable goes in
 * byte for byte, inside an envelope written by hand; any other event is turned into a dictionary
 * by the mapper, cleaned and serialised. The envelope's keys and the cases in which one is left
 * out have to match the mapper's form, so a change to either path needs the same change in the
 * other.
 */
#include "tresk/Core/EventsBodyWriter.hpp"

#include <string_view>

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/JSONText.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/Core/StoredPayload.hpp"

namespace tresk {

using platform::foundation::JSONText;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

/// The payload object with `"metadata":` + `metadata` added as its last entry.
void appendWithMetadata(std::string& out, std::string_view payload, std::string_view metadata) {
    while (!payload.empty() && isSpace(payload.back())) payload.remove_suffix(1);
    // The payload must be a complete JSON object: the last character is dropped without a check.
    payload.remove_suffix(1);  // the closing brace
    std::string_view inside = payload;
    while (!inside.empty() && isSpace(inside.back())) inside.remove_suffix(1);
    out.append(payload);
    // An empty object takes no comma: "{}" becomes {"metadata":{}}, while {"a":1} becomes
    // {"a":1,"metadata":{}}.
    if (inside.back() != '{') out += ',';
    out += "\"metadata\":";
    out.append(metadata);
    out += '}';
}

}  // namespace

bool EventsBodyWriter::appendEvent(std::string& out, const ModelsDataMapping& mapper, const Event& event) {
    std::string_view payload(reinterpret_cast<const char*>(event.data().data()), event.data().size());
    // Only the library's own mapper is known to give what the copy gives.
    const bool copyable = dynamic_cast<const ModelsDataMapper*>(&mapper) != nullptr &&
                          (event.payloadForm() == Event::PayloadForm::plainJSON ||
                           StoredPayload::of(event.data()) == StoredPayload::Shape::copyable);
    if (!copyable) {
        auto text = platform::foundation::JSONSerialization::string(
            JSONUtilities::removeNonStandardValues(platform::foundation::Value(mapper.convertToDictionaryEvent(event))));
        // Nothing has been added to the output yet, so a failure leaves it as it was.
        if (!text) return false;
        out += *text;
        return true;
    }
    if (event.eventName() == Event::kAttributeEventName) {
        out.append(payload);
        return true;
    }
    out += "{\"event_type\":";
    JSONText::appendString(out, event.eventName());
    if (auto timestamp = ModelsDataMapper::truncatedMilliseconds(event.timestamp())) {
        out += ",\"timestamp\":";
        JSONText::appendInteger(out, *timestamp);
    }
    out += event.background() ? ",\"is_background\":true" : ",\"is_background\":false";
    // A zero or negative duration leaves the key out instead of writing 0.
    if (event.duration() > 0) {
        if (auto duration = ModelsDataMapper::truncatedMilliseconds(event.duration())) {
            out += ",\"duration\":";
            JSONText::appendInteger(out, *duration);
        }
    }
    // The key is written before it is known whether an id follows. Going back to this length
    // removes the key and its comma when there is none.
    const std::size_t beforeID = out.size();
    out += ",\"event_id\":";
    const bool hasUID = event.appendUIDString(out);
    if (!hasUID) out.resize(beforeID);
    out += ",\"data\":";
    appendWithMetadata(out, payload, hasUID ? R"({"event_id_source":"sdk"})" : "{}");
    out += '}';
    return true;
}

}  // namespace tresk
