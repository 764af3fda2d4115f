#pragma once
// How the library sends its requests. `shared()` is the platform's shared URL session; tests
// and other owners may hand in their own. Completions run on the session's delegate queue.
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"

namespace tresk {

class NetworkSession {
public:
    using CompletionHandler = std::function<void(std::optional<platform::foundation::Data>, platform::network::URLResponseRef,
                                                 std::optional<platform::foundation::Error>)>;
    virtual ~NetworkSession() = default;
    /// Starts loading `request`; `completionHandler` is called once with the outcome.
    /// Thread: any (the main thread, the settings queue). Callback: later, never inline. Overlap: yes.
    virtual void loadDataWith(const platform::network::URLRequest& request, CompletionHandler completionHandler) = 0;

    /// Over `URLSession::shared()`, looked up at each load.
    static std::shared_ptr<NetworkSession> shared();
};

}  // namespace tresk
