/*
 * Saves and reads texts through the platform's keychain calls. Saving looks the item up first and
 * then updates or adds it; reading asks for one item with its data and accepts only valid UTF-8.
 * Both sides name the same class, service and account, so a text saved under an identifier is
 * found under it again.
 */
#include "tresk/Main/HelperClasses/KeychainHelper.hpp"

#include "platform/foundation/UTF8.hpp"
#include "platform/security/Keychain.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using namespace platform::security;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

constexpr const char* kService = "Service";

}  // namespace

// Serves as the lookup, as the update's target and, once the data is added, as the new item's
// attributes. That last use is why the accessibility is given here.
Dictionary KeychainHelper::itemQuery(std::string_view id) {
    return Dictionary{
        {kSecClass, Value(kSecClassGenericPassword)},
        {kSecAttrService, Value(kService)},
        {kSecAttrAccount, Value(id)},
        {kSecAttrAccessible, Value(kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)},
    };
}

// Asking for attributes as well as data makes the result a dictionary, which is why `getDataId`
// looks for the text under kSecValueData.
Dictionary KeychainHelper::readQuery(std::string_view id) {
    return Dictionary{
        {kSecClass, Value(kSecClassGenericPassword)},
        {kSecAttrService, Value(kService)},
        {kSecAttrAccount, Value(id)},
        {kSecMatchLimit, Value(kSecMatchLimitOne)},
        {kSecReturnData, Value(true)},
        {kSecReturnAttributes, Value(true)},
    };
}

void KeychainHelper::saveToKeychainId(std::string_view id, std::string_view value) {
    const Data data(value.begin(), value.end());
    Dictionary query = itemQuery(id);
    // No result is requested: the status alone decides between update and add, since adding an
    // item that exists would fail as a duplicate.
    OSStatus status = SecItemCopyMatching(query, nullptr);
    if (status == errSecSuccess) {
        OSStatus updated = SecItemUpdate(query, Dictionary{{kSecValueData, Value(data)}});
        if (updated != errSecSuccess)
            ovsLog("save to keychain update error status - " + std::to_string(updated), MessageLoggingLevel::error);
    } else if (status == errSecItemNotFound) {
        query.emplace(kSecValueData, Value(data));
        OSStatus added = SecItemAdd(query);
        ovsLog("status = " + std::to_string(added), MessageLoggingLevel::warning);
    } else {
        ovsLog("save to keychain error status - " + std::to_string(status), MessageLoggingLevel::warning);
    }
}

std::optional<std::string> KeychainHelper::getDataId(std::string_view id) {
    Value result;
    OSStatus status = SecItemCopyMatching(readQuery(id), &result);
    if (status == errSecItemNotFound) {
        ovsLog("get from keychain item not found " + std::string(id), MessageLoggingLevel::warning);
        return std::nullopt;
    }
    if (status != errSecSuccess) {
        ovsLog("get from keychain error " + std::to_string(status), MessageLoggingLevel::warning);
        return std::nullopt;
    }
    const Value* data = result.find(kSecValueData);
    // An item without data, or with data of another type, counts as no text.
    if (!data || !data->asData()) return std::nullopt;
    std::string text(data->asData()->begin(), data->asData()->end());
    // Valid UTF-8 is exactly what repairing leaves unchanged.
    if (platform::foundation::UTF8::repairing(*data->asData()) != text) return std::nullopt;
    return text;
}

}  // namespace tresk
