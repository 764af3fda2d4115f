#include "tresk/Core/URLSessionNetworkSession.hpp"

namespace tresk {

void URLSessionNetworkSession::loadDataWith(const platform::network::URLRequest& request, CompletionHandler completionHandler) {
    auto session = session_ ? session_ : platform::network::URLSession::shared();
    session->dataTaskWith(request, std::move(completionHandler))->resume();
}

std::shared_ptr<NetworkSession> NetworkSession::shared() {
    // Stateless: the platform's shared session is resolved per load, so a platform reset is seen.
    // Never destroyed: uploads may still ask for it while the process exits.
    static const auto* session = new std::shared_ptr<NetworkSession>(std::make_shared<URLSessionNetworkSession>());
    return *session;
}

}  // namespace tresk
