#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"

#include "platform/testing/PlatformReset.hpp"

namespace tresk {
namespace {

const std::shared_ptr<ReporterRequestCompletionListener>& sharedListener() {
    static const auto listener = std::make_shared<ReporterRequestCompletionListener>();
    return listener;
}

const platform::testing::ResetHook resetListener([] { sharedListener()->setCompletionBlock(nullptr); });

}  // namespace

std::shared_ptr<ReporterRequestCompletionListener> ReporterRequestCompletionListener::shared() { return sharedListener(); }

ReporterRequestCompletionListener::CompletionBlock ReporterRequestCompletionListener::completionBlock() const {
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void ReporterRequestCompletionListener::setCompletionBlock(CompletionBlock block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

}  // namespace tresk
