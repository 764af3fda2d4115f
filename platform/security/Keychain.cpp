#include "platform/security/Keychain.hpp"

#include <mutex>

#include "platform/security/FileKeychain.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::security {
namespace {

std::mutex gMutex;
std::shared_ptr<KeychainBackend> gBackend;

const testing::ResetHook resetKeychain([] {
    std::lock_guard lock(gMutex);
    gBackend.reset();
});

}  // namespace

std::shared_ptr<KeychainBackend> Keychain::backend() {
    std::lock_guard lock(gMutex);
    if (!gBackend) gBackend = std::make_shared<FileKeychain>();
    return gBackend;
}

void Keychain::installBackend(std::shared_ptr<KeychainBackend> backend) {
    std::lock_guard lock(gMutex);
    gBackend = std::move(backend);
}

OSStatus SecItemCopyMatching(const foundation::Dictionary& query, foundation::Value* result) {
    return Keychain::backend()->copyMatching(query, result);
}

OSStatus SecItemAdd(const foundation::Dictionary& attributes) { return Keychain::backend()->add(attributes); }

OSStatus SecItemUpdate(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate) {
    return Keychain::backend()->update(query, attributesToUpdate);
}

OSStatus SecItemDelete(const foundation::Dictionary& query) { return Keychain::backend()->remove(query); }

}  // namespace platform::security
