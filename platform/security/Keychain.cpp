/*
 * Forwards the SecItem functions to whichever backend the process shares at the time of the call.
 * Each function fetches the backend anew, so an installed replacement serves later calls without
 * callers holding any reference to it. Statuses come back unchanged from the backend.
 */
#include "platform/security/Keychain.hpp"

#include <mutex>

#include "platform/security/FileKeychain.hpp"
#include "platform/foundation/ProcessShared.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::security {
namespace {

// Keychain calls still running on pool threads at process exit must find it.
foundation::ProcessShared<KeychainBackend>& backendSlot() {
    // The default is built without a path, so its file follows the sandbox root.
    static auto& slot = foundation::ProcessShared<KeychainBackend>::make([] { return std::make_shared<FileKeychain>(); });
    return slot;
}

const testing::ResetHook resetKeychain([] { backendSlot().reset(); });

}  // namespace

std::shared_ptr<KeychainBackend> Keychain::backend() { return backendSlot().get(); }

void Keychain::installBackend(std::shared_ptr<KeychainBackend> backend) { backendSlot().set(std::move(backend)); }

OSStatus SecItemCopyMatching(const foundation::Dictionary& query, foundation::Value* result) {
    // The temporary shared_ptr keeps the backend alive until the call returns, even if another
    // thread installs a new one meanwhile.
    return Keychain::backend()->copyMatching(query, result);
}

OSStatus SecItemAdd(const foundation::Dictionary& attributes) { return Keychain::backend()->add(attributes); }

OSStatus SecItemUpdate(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate) {
    return Keychain::backend()->update(query, attributesToUpdate);
}

OSStatus SecItemDelete(const foundation::Dictionary& query) { return Keychain::backend()->remove(query); }

}  // namespace platform::security
