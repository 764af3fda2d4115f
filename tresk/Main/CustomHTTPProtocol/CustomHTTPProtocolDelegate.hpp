#pragma once
// The host app's process-wide partner of request interception: it receives every log line of
// the interception and may answer authentication challenges. Every member has a default that
// stands for "not implemented". The interception never calls it under a lock of its own.
#include <string>

#include "platform/network/URLAuthenticationChallenge.hpp"
#include "platform/network/URLProtectionSpace.hpp"
#include "tresk/OVTreskExport.hpp"

namespace tresk {

class CustomHTTPProtocol;

class OV_TRESK_API CustomHTTPProtocolDelegate {
public:
    virtual ~CustomHTTPProtocolDelegate() = default;

    /// For every challenge; false hands the challenge to default handling.
    /// Thread: the load's client queue. Callback: none. Overlap: possible (several loads).
    virtual bool customHTTPProtocolCanAuthenticateAgainstProtectionSpace(CustomHTTPProtocol&,
                                                                         const platform::network::URLProtectionSpace&) {
        return false;
    }
    /// The challenge is now pending; answer it later with
    /// `CustomHTTPProtocol::resolveAuthenticationChallenge`. Returns false when this delegate does
    /// not take challenges (the default), and the challenge then gets default handling.
    /// Thread: the main thread. Callback: none. Overlap: no (main thread).
    virtual bool customHTTPProtocolDidReceiveAuthenticationChallenge(CustomHTTPProtocol&,
                                                                     const platform::network::URLAuthenticationChallengeRef&) {
        return false;
    }
    /// A pending challenge was withdrawn (its load stopped).
    /// Thread: the main thread. Callback: none. Overlap: no (main thread).
    virtual void customHTTPProtocolDidCancelAuthenticationChallenge(CustomHTTPProtocol&,
                                                                    const platform::network::URLAuthenticationChallengeRef&) {}
    /// `protocol` is null for lines of the class itself.
    /// Thread: whichever logs. Callback: none. Overlap: yes.
    virtual void customHTTPProtocolLogWithString(CustomHTTPProtocol* /*protocol*/, const std::string& /*line*/) {}
};

}  // namespace tresk
