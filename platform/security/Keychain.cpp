#include "platform/security/Keychain.hpp"

#include <mutex>

#include "platform/security/FileKeychain.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::security {
namespace {

// Never destroyed: keychain calls still running on pool threads at process exit must find it.
struct State {
    std::mutex mutex;
    std::shared_ptr<KeychainBackend> backend;
};
State& state() {
    static State* instance = new State;
    return *instance;
}

const testing::ResetHook resetKeychain([] {
    std::lock_guard lock(state().mutex);
    state().backend.reset();
});

}  // namespace

std::shared_ptr<KeychainBackend> Keychain::backend() {
    std::lock_guard lock(state().mutex);
    if (!state().backend) state().backend = std::make_shared<FileKeychain>();
    return state().backend;
}

void Keychain::installBackend(std::shared_ptr<KeychainBackend> backend) {
    std::lock_guard lock(state().mutex);
    state().backend = std::move(backend);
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
