#pragma once
// Request interception as the object runtime sees it. The runtime class "CustomHTTPProtocol"
// takes the class messages `start`, `cacheRequestDidFinish:responseSize:` (URLRequest, int64),
// `delegate`/`setDelegate:` and `requestCustomMapper`/`setRequestCustomMapper:` (runtime objects
// as std::shared_ptr<NSObject>). A runtime delegate gets, when it responds to them,
// `customHTTPProtocol:canAuthenticateAgainstProtectionSpace:` (the load, URLProtectionSpace;
// returns bool), `customHTTPProtocol:didReceiveAuthenticationChallenge:` and
// `customHTTPProtocol:didCancelAuthenticationChallenge:` (the load, URLAuthenticationChallengeRef)
// and `customHTTPProtocol:logWithString:` (the load or none, std::string); the load is a runtime
// object (std::shared_ptr<NSObject>) of the class "CustomHTTPProtocolLoad" that takes
// `resolveAuthenticationChallenge:withCredential:` (URLAuthenticationChallengeRef,
// std::optional<URLCredential>), `pendingChallenge` and `task`. A runtime mapper gets
// `mapCustomRequestWithRequest:` (URLRequest; returns URLRequest).
#include <memory>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"

namespace tresk {

class CustomHTTPProtocol;

class CustomHTTPProtocolSelectors {
public:
    /// Defined once for the process, when the library is loaded.
    static platform::objc::Class* runtimeClass();
    /// An object of that class, to send the class messages to.
    static platform::objc::id receiver();
    /// The runtime object standing for one load; none while the load is made or destroyed.
    static std::shared_ptr<platform::objc::NSObject> bridge(CustomHTTPProtocol& protocol);
};

}  // namespace tresk
