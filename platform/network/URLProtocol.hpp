#pragma once
// Request interception: a protocol class may take a request before it reaches the network.
// Classes are offered a request in order (a session's own `protocolClasses` first, then the
// process-wide registry, for the shared session only); the first that accepts gets an
// instance built for the load, and its client calls become the task's response, data and end.
// Without any class accepting, the request goes to the HTTP transfer engine.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"

namespace platform::network {

class URLProtocol;

/// What a protocol instance reports its load through.
/// Thread: any. Callback: none. Overlap: yes (locked), but a protocol reports one call at a time.
class URLProtocolClient {
public:
    virtual ~URLProtocolClient() = default;
    virtual void urlProtocolDidReceiveResponse(URLProtocol& protocol, URLResponseRef response) = 0;
    /// The load was redirected: the task follows `request` on a new load (offered to the protocol
    /// classes afresh); what this instance reports afterwards is ignored.
    virtual void urlProtocolWasRedirectedToRequest(URLProtocol& protocol, URLRequest request,
                                                   URLResponseRef redirectResponse) = 0;
    virtual void urlProtocolDidLoadData(URLProtocol& protocol, const foundation::Data& data) = 0;
    virtual void urlProtocolDidFinishLoading(URLProtocol& protocol) = 0;
    virtual void urlProtocolDidFailWithError(URLProtocol& protocol, const foundation::Error& error) = 0;
};

/// One load served by a protocol class.
class URLProtocol {
public:
    URLProtocol(URLRequest request, std::shared_ptr<URLProtocolClient> client)
        : request_(std::move(request)), client_(std::move(client)) {}
    virtual ~URLProtocol() = default;

    const URLRequest& request() const { return request_; }
    const std::shared_ptr<URLProtocolClient>& client() const { return client_; }

    /// Thread: the protocol loading queue. Callback: client calls inline or later. Overlap: no (one serial queue).
    virtual void startLoading() = 0;
    /// Called once for every started load: after it finished, failed or was redirected, or when
    /// the task is cancelled; the instance reports nothing more after it. A load cancelled
    /// before `startLoading` ran is neither started nor stopped.
    /// Thread: the protocol loading queue. Callback: none. Overlap: no (one serial queue for all loads).
    virtual void stopLoading() = 0;

    // The request property store, for marking requests a class has seen.
    static std::optional<foundation::Value> propertyForKey(std::string_view key, const URLRequest& request);
    static void setProperty(foundation::Value value, std::string_view key, URLRequest& request);
    static void removePropertyForKey(std::string_view key, URLRequest& request);

private:
    URLRequest request_;
    std::shared_ptr<URLProtocolClient> client_;
};

/// The class side: whether a request is taken, and building an instance for it.
/// Thread: the one starting a task's load (any). Callback: none. Overlap: yes (several tasks at once).
class URLProtocolClass {
public:
    virtual ~URLProtocolClass() = default;
    virtual bool canInitWithRequest(const URLRequest& request) const = 0;
    virtual URLRequest canonicalRequestForRequest(const URLRequest& request) const { return request; }
    virtual std::shared_ptr<URLProtocol> makeProtocol(URLRequest request, std::shared_ptr<URLProtocolClient> client) const = 0;
};

using URLProtocolClassRef = std::shared_ptr<const URLProtocolClass>;

/// The process-wide list consulted by the shared session (every other session uses its
/// configuration's classes only, as on the platform).
class URLProtocolRegistry {
public:
    /// Adds a class in front of those registered before (the latest is asked first).
    static bool registerClass(URLProtocolClassRef protocolClass);
    static void unregisterClass(const URLProtocolClassRef& protocolClass);
    static std::vector<URLProtocolClassRef> registeredClasses();
};

}  // namespace platform::network
