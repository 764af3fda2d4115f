/*
 * Holds one completion block for the whole process behind a mutex, so that code measuring requests
 * and code consuming the reports need not know each other.
 */
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"

#include "platform/testing/PlatformReset.hpp"

namespace tresk {
namespace {

const std::shared_ptr<ReporterRequestCompletionListener>& sharedListener() {
    // Never destroyed: the library's queues may still reach it while the process exits.
    static const auto* listener = new std::shared_ptr<ReporterRequestCompletionListener>(
        std::make_shared<ReporterRequestCompletionListener>());
    return *listener;
}

// Clears the block but keeps the listener, so pointers already handed out stay valid.
const platform::testing::ResetHook resetListener([] { sharedListener()->setCompletionBlock(nullptr); });

}  // namespace

std::shared_ptr<ReporterRequestCompletionListener> ReporterRequestCompletionListener::shared() { return sharedListener(); }

// Returns a copy, which the caller runs after the lock is released; a block may therefore replace
// itself without deadlocking, and a copy taken earlier can still run after a replacement.
ReporterRequestCompletionListener::CompletionBlock ReporterRequestCompletionListener::completionBlock() const {
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void ReporterRequestCompletionListener::setCompletionBlock(CompletionBlock block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

}  // namespace tresk
