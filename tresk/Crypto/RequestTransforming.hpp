#pragma once
// Something that rewrites a request before it is sent (the request signer).
#include "platform/network/URLRequest.hpp"

namespace tresk {

/// Thread: any (the sender's request creator). Callback: none. Overlap: yes (const, no state).
class RequestTransforming {
public:
    virtual ~RequestTransforming() = default;
    virtual platform::network::URLRequest transformRequest(const platform::network::URLRequest& request) const = 0;
};

}  // namespace tresk
