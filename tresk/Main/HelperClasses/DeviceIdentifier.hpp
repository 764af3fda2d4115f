#pragma once
// The device id and where it came from.
#include <memory>
#include <optional>
#include <string>

namespace tresk {

class DeviceIdentifier {
public:
    struct TreskIdentifierType {
        enum class Kind { raw, unique, ovFormat };
        Kind kind = Kind::raw;
        std::string rawValue;  ///< the stored text, for `raw`

        static TreskIdentifierType raw(std::string text) { return {Kind::raw, std::move(text)}; }
        static TreskIdentifierType unique() { return {Kind::unique, {}}; }
        static TreskIdentifierType ovFormat() { return {Kind::ovFormat, {}}; }
    };

    DeviceIdentifier(std::string value, TreskIdentifierType type) : value(std::move(value)), type(std::move(type)) {}

    /// None for no text or the empty text; otherwise an identifier of type `raw`.
    static std::optional<DeviceIdentifier> make(const std::optional<std::string>& rawValue);

    std::string value;
    TreskIdentifierType type;
};

}  // namespace tresk
