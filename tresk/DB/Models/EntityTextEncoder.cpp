/*
 * Builds the JSON straight in the caller's string: an encode call has key() write the comma and
 * name, adds the value in its type's form and returns the encoder for chaining. The string is held
 * by reference, so it must outlive the encoder, and text already in it stays in front. A refused
 * number is only noted; finish() still closes the object and returns false, and the text is then
 * unusable.
 */
#include "tresk/DB/Models/EntityTextEncoder.hpp"

#include "platform/foundation/Base64.hpp"
#include "platform/foundation/JSONText.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"

namespace tresk {

using platform::foundation::JSONText;

EntityTextEncoder::EntityTextEncoder(std::string& out, BytesForm bytes) : out_(out), bytes_(bytes) { out_ += '{'; }

void EntityTextEncoder::key(std::string_view key) {
    // Keys are the entities' own field names, which need no escaping.
    out_ += first_ ? "\"" : ",\"";
    // Only the first key goes without a comma: a=1 and then b=2 give {"a":1,"b":2}.
    first_ = false;
    out_.append(key);
    out_ += "\":";
}

EntityTextEncoder& EntityTextEncoder::encode(std::string_view k, const std::string& value) {
    key(k);
    JSONText::appendString(out_, value);
    return *this;
}

EntityTextEncoder& EntityTextEncoder::encode(std::string_view k, double value) {
    key(k);
    if (!JSONText::appendNumber(out_, value)) ok_ = false;
    return *this;
}

EntityTextEncoder& EntityTextEncoder::encode(std::string_view k, std::int64_t value) {
    key(k);
    JSONText::appendInteger(out_, value);
    return *this;
}

EntityTextEncoder& EntityTextEncoder::encode(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
    return *this;
}

EntityTextEncoder& EntityTextEncoder::encode(std::string_view k, const platform::foundation::UUID& value) {
    key(k);
    out_ += '"';
    value.appendUUIDString(out_);
    out_ += '"';
    return *this;
}

EntityTextEncoder& EntityTextEncoder::encode(std::string_view k, platform::foundation::Date value) {
    key(k);
    out_ += '"';  // the date's text needs no escaping
    SharedDateFormatter::append(out_, value);
    out_ += '"';
    return *this;
}

EntityTextEncoder& EntityTextEncoder::encode(std::string_view k, const platform::foundation::Data& value) {
    key(k);
    if (bytes_ == BytesForm::jsonText) {
        // Copied unquoted and unchecked, so the bytes must already be one JSON value; empty bytes
        // would leave the key without a value.
        out_.append(reinterpret_cast<const char*>(value.data()), value.size());
        return *this;
    }
    out_ += '"';
    platform::foundation::Base64::appendEncoded(out_, value);
    out_ += '"';
    return *this;
}

bool EntityTextEncoder::finish() {
    out_ += '}';
    return ok_;
}

}  // namespace tresk
