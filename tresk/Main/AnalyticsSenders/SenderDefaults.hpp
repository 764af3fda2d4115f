#pragma once
// The defaults of the upload road in one place: how often the batch senders send, how long they
// wait after a failure, how much one upload carries and how long it may take, and the session
// length the facade starts with. Each owner keeps its own name for the value it uses
// (`EventsBatchSender::kDefaultTimeIntervalToSend`, ...); those names point here.
//
// Every time is in seconds. A host or the remote settings may replace the send interval, the
// batch size and the session timeout at run time; the others are fixed.
#include <cstdint>

namespace tresk {

struct SenderDefaults {
    /// Seconds from a stored event to the next send tick while no interval is configured; also
    /// the first wait after a failed upload.
    static constexpr double kSendTickSeconds = 120.0;
    /// Seconds: the longest wait between two retries; ordinary failures double the wait up to it.
    static constexpr double kMaxRetrySeconds = 360.0;
    /// Items (events or request reports) in one upload body.
    static constexpr std::int64_t kBatchSizeItems = 100;
    /// Seconds an upload request may take before it counts as failed.
    static constexpr double kRequestTimeoutSeconds = 60.0;
    /// Seconds to wait after a failure for want of network, unless the network returns sooner.
    static constexpr double kNoInternetWaitSeconds = 20.0;
    /// Seconds to wait after a rate-limited upload (429) whose headers name no usable delay.
    static constexpr double kRateLimitSeconds = 15.0;
    /// Seconds the analytics queue waits at app termination for a running events upload.
    static constexpr double kTerminationWaitSeconds = 3.0;
    /// Seconds in the background after which coming back to the foreground starts a new session.
    static constexpr std::uint64_t kSessionTimeoutSeconds = 300;
};

}  // namespace tresk
