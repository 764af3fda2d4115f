#pragma once
// A keychain backend for tests and the demo: forwards to another backend (a FileKeychain by
// default), but each operation can be made to answer a given status without touching the
// store, and to take a while on the process clock first (a manual clock's advance releases it).
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/security/Keychain.hpp"

namespace platform::security {

class ProgrammableKeychain final : public KeychainBackend {
public:
    enum class Operation { CopyMatching, Add, Update, Delete };

    explicit ProgrammableKeychain(std::shared_ptr<KeychainBackend> store = nullptr);

    /// From now on `operation` answers `status` (none: it goes to the store again).
    void setStatus(Operation operation, std::optional<OSStatus> status);
    /// From now on `operation` waits `seconds` on the process clock before it runs.
    void setDelay(Operation operation, double seconds);
    /// How many calls of `operation` were made, answered or still waiting.
    int calls(Operation operation);

    OSStatus copyMatching(const foundation::Dictionary& query, foundation::Value* result) override;
    OSStatus add(const foundation::Dictionary& attributes) override;
    OSStatus update(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate) override;
    OSStatus remove(const foundation::Dictionary& query) override;

private:
    /// Waits as programmed; the status to answer instead of running, if one is set.
    std::optional<OSStatus> enter(Operation operation);

    std::shared_ptr<KeychainBackend> store_;
    dispatch::QueueRef timers_;
    std::mutex mutex_;
    std::map<Operation, OSStatus> statuses_;
    std::map<Operation, double> delays_;
    std::map<Operation, int> calls_;
};

}  // namespace platform::security
