#pragma once
// The Basic or Digest challenge of a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) reply,
// and the Authorization value that answers it with a credential. Digest is preferred over Basic
// when a server offers both; Digest supports MD5 and MD5-sess with qop "auth" or none.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLCredential.hpp"

namespace platform::network {

class HTTPAuthentication {
public:
    /// The challenge this reply makes, when it is a 401/407 with one we can answer.
    static std::optional<HTTPAuthentication> fromResponse(const HTTPURLResponse& response);
    /// The first answerable challenge in a header value (several may be listed).
    static std::optional<HTTPAuthentication> parse(std::string_view headerValue);

    /// "Basic" or "Digest".
    const std::string& scheme() const { return scheme_; }
    std::string realm() const { return parameter("realm"); }
    /// NSURLAuthenticationMethodHTTPBasic or NSURLAuthenticationMethodHTTPDigest.
    const char* authenticationMethod() const;
    bool isProxy() const { return proxy_; }
    /// The header that carries the answer: "Authorization" or "Proxy-Authorization".
    const char* answerHeaderName() const { return proxy_ ? "Proxy-Authorization" : "Authorization"; }

    /// The answer for a request of `method` to `uri` (path and query). `clientNonce` is for
    /// Digest; a fresh random one is made when empty.
    std::string authorizationValue(const URLCredential& credential, std::string_view method, std::string_view uri,
                                   std::string clientNonce = {}) const;

private:
    std::string parameter(const std::string& name) const;

    std::string scheme_;
    std::map<std::string, std::string> parameters_;  // names in lower case
    bool proxy_ = false;
};

}  // namespace platform::network
