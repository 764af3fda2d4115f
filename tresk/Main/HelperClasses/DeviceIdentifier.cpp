/*
 * Builds an identifier whose value and `raw` type both carry the same non-empty text.
 */
#include "tresk/Main/HelperClasses/DeviceIdentifier.hpp"

namespace tresk {

std::optional<DeviceIdentifier> DeviceIdentifier::make(const std::optional<std::string>& rawValue) {
    if (!rawValue || rawValue->empty()) return std::nullopt;
    return DeviceIdentifier(*rawValue, TreskIdentifierType::raw(*rawValue));
}

}  // namespace tresk
