/*
 * Wraps another keychain backend so that calls can be counted, delayed and answered with a chosen
 * status. Every operation first passes through enter(), which counts the call, waits out its delay
 * and returns the programmed status, if any; only without one does the call reach the wrapped
 * store. The mutex guards the three maps and is not held during the wait or the store call.
 */
#include "platform/security/ProgrammableKeychain.hpp"

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/security/FileKeychain.hpp"

namespace platform::security {

ProgrammableKeychain::ProgrammableKeychain(std::shared_ptr<KeychainBackend> store)
    : store_(store ? std::move(store) : std::make_shared<FileKeychain>()),
      timers_(dispatch::DispatchQueue::make("platform.ProgrammableKeychain.delays")) {}

void ProgrammableKeychain::setStatus(Operation operation, std::optional<OSStatus> status) {
    std::lock_guard lock(mutex_);
    // Any status counts as programmed, errSecSuccess too: copyMatching then reports success and
    // leaves result unfilled.
    if (status) {
        statuses_[operation] = *status;
    } else {
        statuses_.erase(operation);
    }
}

void ProgrammableKeychain::setDelay(Operation operation, double seconds) {
    std::lock_guard lock(mutex_);
    delays_[operation] = seconds;
}

int ProgrammableKeychain::calls(Operation operation) {
    std::lock_guard lock(mutex_);
    return calls_[operation];
}

std::optional<OSStatus> ProgrammableKeychain::enter(Operation operation) {
    double delay = 0;
    {
        std::lock_guard lock(mutex_);
        // Counted before the wait, so a test can see through calls() that a call has arrived while
        // it is still blocked.
        ++calls_[operation];
        if (auto it = delays_.find(operation); it != delays_.end()) delay = it->second;
    }
    if (delay > 0) {
        // Waits on the process clock, so a manual clock's advance is what releases the call.
        auto done = std::make_shared<dispatch::DispatchSemaphore>();
        // The closure shares ownership of the semaphore, so it stays valid until signal() has
        // returned, even if the waiting call has already gone on.
        timers_->asyncAfter(delay, [done] { done->signal(); });
        done->wait();
    }
    // Locked again and read after the wait, so a status set during the delay still applies to this
    // call; a delay changed meanwhile does not.
    std::lock_guard lock(mutex_);
    if (auto it = statuses_.find(operation); it != statuses_.end()) return it->second;
    return std::nullopt;
}

OSStatus ProgrammableKeychain::copyMatching(const foundation::Dictionary& query, foundation::Value* result) {
    if (auto status = enter(Operation::CopyMatching)) return *status;
    return store_->copyMatching(query, result);
}

OSStatus ProgrammableKeychain::add(const foundation::Dictionary& attributes) {
    if (auto status = enter(Operation::Add)) return *status;
    return store_->add(attributes);
}

OSStatus ProgrammableKeychain::update(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate) {
    if (auto status = enter(Operation::Update)) return *status;
    return store_->update(query, attributesToUpdate);
}

OSStatus ProgrammableKeychain::remove(const foundation::Dictionary& query) {
    if (auto status = enter(Operation::Delete)) return *status;
    return store_->remove(query);
}

}  // namespace platform::security
