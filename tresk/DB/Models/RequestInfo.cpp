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

platform::foundation::Dictionary RequestInfo::encode() const {
    auto encoder = encoderWithCommonFields();
    encoder.encode("data", data_);
    return encoder.take();
}

platform::foundation::Result<std::shared_ptr<RequestInfo>> RequestInfo::decode(const Value& coded) {
    KeyedDecodingContainer c(coded);
    auto createdAt = c.date("createdAt");
    auto objectID = c.uuid("objectID");
    auto data = c.data("data");
    if (!c.ok()) return c.error();
    return std::make_shared<RequestInfo>(Decoded{}, *objectID, *createdAt, std::move(*data));
}

}  // namespace tresk
