#pragma once
// Where a challenge comes from: the server (or proxy), its protocol, the realm and the
// authentication method it asks for.
#include <string>

namespace platform::network {

inline constexpr const char* NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* NSURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

class URLProtectionSpace {
public:
    URLProtectionSpace(std::string host, int port, std::string protocol, std::string realm,
                       std::string authenticationMethod, bool isProxy = false)
        : host_(std::move(host)), port_(port), protocol_(std::move(protocol)), realm_(std::move(realm)),
          authenticationMethod_(std::move(authenticationMethod)), isProxy_(isProxy) {}

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    /// "http" or "https".
    const std::string& protocol() const { return protocol_; }
    /// Empty for server trust.
    const std::string& realm() const { return realm_; }
    const std::string& authenticationMethod() const { return authenticationMethod_; }
    bool isProxy() const { return isProxy_; }
    /// True over TLS, and for Digest, which never sends the password itself.
    bool receivesCredentialSecurely() const {
        return protocol_ == "https" || authenticationMethod_ == NSURLAuthenticationMethodHTTPDigest;
    }

    bool operator==(const URLProtectionSpace&) const = default;

private:
    std::string host_;
    int port_;
    std::string protocol_;
    std::string realm_;
    std::string authenticationMethod_;
    bool isProxy_;
};

}  // namespace platform::network
