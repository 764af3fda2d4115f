/*
 * Turns a redirect reply and the request that led to it into the next request, or into nothing
 * when the reply can't be followed. Location is resolved against the reply's URL, or the request's
 * when the reply has none. The copied request is then adjusted twice: method and body by status,
 * then credentials by origin. No state is kept and hops are not counted here, so a limit on them
 * is up to the caller.
 */
#include "platform/network/HTTPRedirection.hpp"

#include <curl/curl.h>

#include <memory>

namespace platform::network {

namespace {

// `location` resolved against `base` by curl's URL parser (RFC 3986 reference resolution).
std::optional<foundation::URL> resolve(const foundation::URL& base, const std::string& location) {
    // Setting the URL part again on a handle that already holds one makes curl resolve the new
    // text as a reference: base path /a/b with location "c" gives /a/c. The base must therefore be
    // set first.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, base.absoluteString().c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK) return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    auto url = foundation::URL::fromString(text);
    curl_free(text);
    return url;
}

int effectivePort(const foundation::URL& url) {
    if (url.port()) return *url.port();
    return url.scheme() == "https" ? 443 : 80;
}

// Ports are compared after defaults are filled in, so https without a port matches https with port
// 443.
bool sameOrigin(const foundation::URL& a, const foundation::URL& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && effectivePort(a) == effectivePort(b);
}

}  // namespace

bool HTTPRedirection::isRedirectStatus(long statusCode) {
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

std::optional<URLRequest> HTTPRedirection::requestFollowing(const URLRequest& current, const HTTPURLResponse& response) {
    if (!isRedirectStatus(response.statusCode())) return std::nullopt;
    auto location = response.valueForHTTPHeaderField("Location");
    const auto& base = response.url() ? response.url() : current.url();
    if (!location || location->empty() || !base) return std::nullopt;
    auto target = resolve(*base, *location);
    if (!target || (target->scheme() != "http" && target->scheme() != "https")) return std::nullopt;

    URLRequest next = current;
    next.setURL(target);
    const long status = response.statusCode();
    const std::string& method = current.httpMethod();
    // A PUT answered with 302 stays a PUT with its body, while 303 makes it a GET.
    const bool becomesGet = (status == 303 && method != "HEAD" && method != "GET") ||
                            ((status == 301 || status == 302) && method == "POST");
    if (becomesGet) {
        next.setHttpMethod("GET");
        next.setHttpBody(std::nullopt);
        next.setValue(std::nullopt, "Content-Type");
        next.setValue(std::nullopt, "Content-Length");
        next.setValue(std::nullopt, "Content-Encoding");
    }
    if (!sameOrigin(*base, *target)) {
        next.setValue(std::nullopt, "Authorization");
        next.setValue(std::nullopt, "Cookie");
    }
    return next;
}

}  // namespace platform::network
