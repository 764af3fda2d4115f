#include "tresk/Main/HelperClasses/KeychainHelper.hpp"

#include "platform/security/Keychain.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using namespace platform::security;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

constexpr const char* kService = "Service";

bool isValidUTF8(const Data& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = bytes[i];
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        if (i + extra >= bytes.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are no UTF-8.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

Dictionary KeychainHelper::itemQuery(std::string_view id) {
    return Dictionary{
        {kSecClass, Value(kSecClassGenericPassword)},
        {kSecAttrService, Value(kService)},
        {kSecAttrAccount, Value(id)},
        {kSecAttrAccessible, Value(kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)},
    };
}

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
    if (!data || !data->asData() || !isValidUTF8(*data->asData())) return std::nullopt;
    return std::string(data->asData()->begin(), data->asData()->end());
}

}  // namespace tresk
