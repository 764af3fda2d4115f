#pragma once
// NetworkSession over a platform URL session: a data task with the completion, resumed at once.
#include <memory>

#include "platform/network/URLSession.hpp"
#include "tresk/Core/NetworkSession.hpp"

namespace tresk {

class URLSessionNetworkSession final : public NetworkSession {
public:
    /// nullptr means the shared session, looked up at each load.
    explicit URLSessionNetworkSession(std::shared_ptr<platform::network::URLSession> session = nullptr)
        : session_(std::move(session)) {}
    void loadDataWith(const platform::network::URLRequest& request, CompletionHandler completionHandler) override;

private:
    std::shared_ptr<platform::network::URLSession> session_;
};

}  // namespace tresk
