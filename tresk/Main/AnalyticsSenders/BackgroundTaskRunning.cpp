#include "tresk/Main/AnalyticsSenders/BackgroundTaskRunning.hpp"

namespace tresk {

namespace {

class ForegroundOnly final : public BackgroundTaskRunning {
public:
    bool applicationIsInBackground() override { return false; }
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()>) override { return kInvalidBackgroundTask; }
    void endBackgroundTask(BackgroundTaskIdentifier) override {}
};

}  // namespace

std::shared_ptr<BackgroundTaskRunning> BackgroundTaskRunning::trivial() {
    // Never destroyed: requests may still ask for it while the process exits.
    static const auto* runner = new std::shared_ptr<BackgroundTaskRunning>(std::make_shared<ForegroundOnly>());
    return *runner;
}

}  // namespace tresk
