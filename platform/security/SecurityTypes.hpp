/*
 * Defines the status codes that keychain calls return and the strings used as keys and values in
 * item and query dictionaries.
 */
#pragma once
// Status codes and attribute names of keychain items, as the platform spells them.
#include <cstdint>

namespace platform::security {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecParam = -50;
// FileKeychain returns this when the items cannot be serialized or written.
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
// FileKeychain returns this for any failed load, also when the file exists but cannot be read.
inline constexpr OSStatus errSecDecode = -26275;

inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "genp";
// These strings are also the field names in the keychain file, so changing one would keep stored
// items from being found by it.
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrAccessGroup = "agrp";
inline constexpr const char* kSecAttrAccessible = "pdmn";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "ck";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";
// The value FileKeychain gives a new item whose attributes name no accessibility.
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "ak";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "aku";
inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecMatchLimit = "m_Limit";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
// Takes effect in FileKeychain only with a boolean true as its value.
inline constexpr const char* kSecReturnData = "r_Data";
inline constexpr const char* kSecReturnAttributes = "r_Attributes";

}  // namespace platform::security
