#pragma once
// Turns measurements of the host app's HTTP requests into stored request-info records and keeps
// their upload going. Reports arrive through the shared completion listener (requests measured
// on the host's behalf, on the main queue) and through `setRequestTask` (tasks the host or the
// settings handler measured, on the caller's thread). Nothing is stored until `start()`; while
// paused every report is dropped. Requests carrying "x-lock" (the library's own uploads) are
// never stored.
//
// Threads: `start`, `pause` and the reports may come from any thread; the state is atomic.
// Storing is synchronous on the reporting thread; the uploads run on the sender's queue.
#include <atomic>
#include <memory>
#include <optional>

#include "platform/foundation/Value.hpp"
#include "tresk/DB/Protocols/RequestInfoStorage.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSending.hpp"
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"
#include "tresk/Main/Protocols/OVNetworkTypeResolving.hpp"
#include "tresk/Main/Settings/HTTPRequestReporting.hpp"

namespace tresk {

class HTTPRequestReporter final : public HTTPRequestReporting, public std::enable_shared_from_this<HTTPRequestReporter> {
public:
    enum class State : int { undefined = 0, started = 1, paused = 2 };

    /// Keeps the collaborators; starts nothing.
    HTTPRequestReporter(std::shared_ptr<ReporterRequestCompletionListener> listener,
                        std::shared_ptr<RequestInfoStorage> requestInfoStore, std::shared_ptr<EventsBatchSending> eventsSender,
                        UserDefaultsRef analyticsDefaults, std::shared_ptr<OVNetworkTypeResolving> networkTypeResolver);

    State state() const { return state_.load(); }
    /// The first start begins the sender's posting, registers the interception class (so the
    /// host's shared-session requests are measured) and installs the listener's block (which
    /// holds the reporter weakly); a paused reporter resumes.
    void start();
    /// A started reporter drops reports until started again.
    void pause();

    /// The sender of the reports endpoint.
    const std::shared_ptr<EventsBatchSending>& eventsSender() const { return eventsSender_; }
    /// The reporter's own preferences store (`Defines::kOVEnableRequestsDebug` marks its debug lines).
    const UserDefaultsRef& analyticsDefaults() const { return analyticsDefaults_; }

    /// Stores a report built from the task's metrics (the last transaction's request and
    /// response, sizes summed over all transactions), with `additionalParams` laid over it.
    /// The task itself is not consulted.
    void setRequestTask(const std::shared_ptr<platform::network::URLSessionTask>& task,
                        const platform::network::URLSessionTaskMetrics& metrics,
                        const std::optional<platform::foundation::Dictionary>& additionalParams) override;

private:
    void startReporting();
    void handleReport(const platform::foundation::Dictionary& report);
    /// The record to store, or none for a report without a request or with "x-lock".
    std::optional<platform::foundation::Dictionary> prepareNetworkMetricsFrom(const platform::foundation::Dictionary& report) const;
    platform::foundation::Dictionary standardParam() const;
    void saveObjectJson(const platform::foundation::Dictionary& json);

    const std::shared_ptr<ReporterRequestCompletionListener> listener_;
    const std::shared_ptr<RequestInfoStorage> requestInfoStore_;
    const std::shared_ptr<EventsBatchSending> eventsSender_;
    const UserDefaultsRef analyticsDefaults_;
    const std::shared_ptr<OVNetworkTypeResolving> networkTypeResolver_;
    std::atomic<State> state_{State::undefined};
};

}  // namespace tresk
