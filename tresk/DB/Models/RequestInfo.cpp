/*
 * Implements how a request report is created, queried, coded and decoded. `encodeFields` and
 * `decodeFields` must agree on the key "data" and on the two common keys that the base class
 * writes.
 */
#include "tresk/DB/Models/RequestInfo.hpp"

#include "tresk/DB/Models/CreationDateMigration.hpp"

namespace tresk {

using platform::foundation::Value;

Migration RequestInfo::migrate(Version version) {
    return version == Version::v2 ? CreationDateMigration::make() : Migration::unchanged();
}

RequestInfo::RequestInfo(platform::foundation::Data data)
    : RequestInfo(Decoded{}, platform::foundation::UUID(), platform::foundation::Date::now(), std::move(data)) {}

Value RequestInfo::valueForKey(std::string_view key) const {
    if (key == "data") return data_;
    if (key == "entityName") return std::string(entityName());
    return commonValueForKey(key);
}

template <typename Encoder>
void RequestInfo::encodeFields(Encoder& encoder) const {
    encodeCommonFields(encoder);
    encoder.encode("data", data_);
}
// The template body is visible only in this source file, so each encoder type in use needs an
// explicit instantiation here or linking fails.
template void RequestInfo::encodeFields(KeyedEncodingContainer&) const;
template void RequestInfo::encodeFields(EntityTextEncoder&) const;

platform::foundation::Result<std::shared_ptr<RequestInfo>> RequestInfo::decodeFields(KeyedDecodingContainer& c) {
    auto createdAt = c.date("createdAt");
    auto objectID = c.uuid("objectID");
    auto data = c.data("data");
    // All fields are read before this single check; once it passes, each required optional holds a
    // value and can be dereferenced.
    if (!c.ok()) return c.error();
    return std::make_shared<RequestInfo>(Decoded{}, *objectID, *createdAt, std::move(*data));
}

}  // namespace tresk
