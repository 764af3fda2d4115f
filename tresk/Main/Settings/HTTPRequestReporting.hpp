#pragma once
// Where the settings handler hands every finished task of its URL session, with its metrics.
#include <optional>

#include "platform/foundation/Value.hpp"
#include "platform/network/URLSessionTask.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"

namespace tresk {

class HTTPRequestReporting {
public:
    virtual ~HTTPRequestReporting() = default;
    /// Thread: the settings handler's queue. Callback: none. Overlap: no (serial).
    virtual void setRequestTask(const std::shared_ptr<platform::network::URLSessionTask>& task,
                                const platform::network::URLSessionTaskMetrics& metrics,
                                const std::optional<platform::foundation::Dictionary>& additionalParams) = 0;
};

}  // namespace tresk
