/*
 * Supplies two implementations of the background-task interface, one inert and one backed by the
 * application, each as a process-wide shared instance. Callers use the same calls with either and
 * need no null checks.
 */
#include "tresk/Main/AnalyticsSenders/BackgroundTaskRunning.hpp"

#include "platform/foundation/UUID.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "tresk/Main/HelperClasses/AppStateProvider.hpp"

namespace tresk {

namespace {

class ForegroundOnly final : public BackgroundTaskRunning {
public:
    bool applicationIsInBackground() override { return false; }
    // Drops the expiration handler, as no task exists that could expire, and returns the invalid
    // identifier to say so.
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()>) override { return kInvalidBackgroundTask; }
    void endBackgroundTask(BackgroundTaskIdentifier) override {}
};

class ApplicationBackgroundTasks final : public BackgroundTaskRunning {
public:
    // Only the background state counts; every other state gives false.
    bool applicationIsInBackground() override { return AppStateProvider::currentState() == AppState::background; }
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) override {
        // A fresh UUID per call keeps the names of overlapping tasks distinct.
        return platform::uikit::UIApplication::shared().beginBackgroundTask(platform::foundation::UUID().uuidString(),
                                                                            std::move(expirationHandler));
    }
    void endBackgroundTask(BackgroundTaskIdentifier identifier) override {
        platform::uikit::UIApplication::shared().endBackgroundTask(identifier);
    }
};

}  // namespace

// The static pointer is never deleted, so the copy returned here stays usable during static
// destruction.
std::shared_ptr<BackgroundTaskRunning> BackgroundTaskRunning::trivial() {
    // Never destroyed: requests may still ask for it while the process exits.
    static const auto* runner = new std::shared_ptr<BackgroundTaskRunning>(std::make_shared<ForegroundOnly>());
    return *runner;
}

std::shared_ptr<BackgroundTaskRunning> BackgroundTaskRunning::application() {
    // Stateless, and never destroyed for the same reason.
    static const auto* runner = new std::shared_ptr<BackgroundTaskRunning>(std::make_shared<ApplicationBackgroundTasks>());
    return *runner;
}

}  // namespace tresk
