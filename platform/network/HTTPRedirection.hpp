#pragma once
// What a 3xx reply asks the next hop to be. The redirect statuses are 301, 302, 303, 307 and
// 308 with a Location that resolves (against the reply's URL) to an http or https URL. The new
// request copies the current one (header fields, properties, time-out, cache policy) with these
// changes: 303 turns every method but HEAD into a bodiless GET, 301 and 302 turn a POST into a
// bodiless GET, 307 and 308 keep method and body; a request that becomes bodiless loses its
// Content-Type and Content-Length; credentials (Authorization, Cookie) are not carried to
// another origin.
#include <optional>

#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLRequest.hpp"

namespace platform::network {

class HTTPRedirection {
public:
    static bool isRedirectStatus(long statusCode);
    /// The request to follow `response` with, or none when it is no usable redirect.
    static std::optional<URLRequest> requestFollowing(const URLRequest& current, const HTTPURLResponse& response);
};

}  // namespace platform::network
