/*
 * Packs the request, response and error of a report into type-tagged object values and unpacks
 * them again. The readers share one lookup that checks the tag before casting, so a missing key or
 * a foreign value reads as none.
 */
#include "tresk/Main/HttpReporter/RequestReport.hpp"

#include <typeinfo>

namespace tresk {

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// The static cast is unchecked, so the type name comparison must come first. It matches T's own
// name only: an object tagged with another type's name, even a derived one, gives null.
template <typename T>
std::shared_ptr<const T> objectUnder(const Dictionary& report, const char* key) {
    auto found = report.find(key);
    if (found == report.end()) return nullptr;
    const auto* object = found->second.asObject();
    if (!object || object->typeName != typeid(T).name()) return nullptr;
    return std::static_pointer_cast<const T>(object->object);
}

}  // namespace

Value RequestReport::wrapRequest(platform::network::URLRequest request) {
    return Value::object(std::make_shared<const platform::network::URLRequest>(std::move(request)));
}

Value RequestReport::wrapResponse(platform::network::URLResponseRef response) {
    // A null response becomes a default value instead of an object wrapping a null pointer.
    if (!response) return Value();
    return Value::object(std::move(response));
}

Value RequestReport::wrapError(platform::foundation::Error error) {
    return Value::object(std::make_shared<const platform::foundation::Error>(std::move(error)));
}

std::optional<platform::network::URLRequest> RequestReport::request(const Dictionary& report) {
    auto request = objectUnder<platform::network::URLRequest>(report, kRequest);
    if (!request) return std::nullopt;
    return *request;
}

// Shares the stored response, whereas `request` and `error` return copies.
platform::network::URLResponseRef RequestReport::response(const Dictionary& report) {
    return objectUnder<platform::network::URLResponse>(report, kResponse);
}

std::optional<platform::foundation::Error> RequestReport::error(const Dictionary& report) {
    auto error = objectUnder<platform::foundation::Error>(report, kError);
    if (!error) return std::nullopt;
    return *error;
}

}  // namespace tresk
