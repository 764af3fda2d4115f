#pragma once
// The keychain: generic-password items addressed by service and account, through the
// platform's SecItem calls. The default backend keeps the items in one file in the device
// folder (outside the app container, so a reinstall keeps them), readable by the owner only.
// Tests install a ProgrammableKeychain. Safe to call from any thread; calls block the caller.
#include <memory>

#include "platform/foundation/Value.hpp"
#include "platform/security/SecurityTypes.hpp"

namespace platform::security {

/// Thread: any; blocks the caller. Callback: none. Overlap: yes (a backend locks per call).
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    /// `result` may be null; it is filled only on success and when the query asks for a return.
    virtual OSStatus copyMatching(const foundation::Dictionary& query, foundation::Value* result) = 0;
    virtual OSStatus add(const foundation::Dictionary& attributes) = 0;
    virtual OSStatus update(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate) = 0;
    virtual OSStatus remove(const foundation::Dictionary& query) = 0;
};

class Keychain {
public:
    static std::shared_ptr<KeychainBackend> backend();
    /// Replaces the process backend; nullptr goes back to the device file.
    static void installBackend(std::shared_ptr<KeychainBackend> backend);
};

OSStatus SecItemCopyMatching(const foundation::Dictionary& query, foundation::Value* result);
/// The platform's `result` out-parameter of SecItemAdd is not offered.
OSStatus SecItemAdd(const foundation::Dictionary& attributes);
OSStatus SecItemUpdate(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate);
OSStatus SecItemDelete(const foundation::Dictionary& query);

}  // namespace platform::security
