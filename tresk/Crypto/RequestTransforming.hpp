#pragma once
// Something that rewrites a request before it is sent (the request signer).
#include "platform/network/URLRequest.hpp"

namespace tresk {

class RequestTransforming {
public:
    virtual ~RequestTransforming() = default;
    virtual platform::network::URLRequest transformRequest(const platform::network::URLRequest& request) const = 0;
};

}  // namespace tresk
