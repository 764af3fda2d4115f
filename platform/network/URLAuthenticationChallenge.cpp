/*
 * Renders a challenge as one line of text from its protection space and failure count; the failure
 * response and the proposed credential are left out.
 */
#include "platform/network/URLAuthenticationChallenge.hpp"

namespace platform::network {

std::string URLAuthenticationChallenge::description() const {
    const auto& space = protectionSpace_;
    std::string text = "<URLAuthenticationChallenge " + space.authenticationMethod() + " " + space.host() + ":" +
                       std::to_string(space.port());
    // An empty realm, as for server trust, drops the whole field.
    if (!space.realm().empty()) text += " realm=" + space.realm();
    return text + " failures=" + std::to_string(previousFailureCount_) + ">";
}

}  // namespace platform::network
