#pragma once
// A hook that rewrites each intercepted request just before it is re-issued. It runs on the
// load's client queue, so several loads may call it at once.
#include "platform/network/URLRequest.hpp"

namespace tresk {

class CustomProtocolURLMapping {
public:
    virtual ~CustomProtocolURLMapping() = default;
    /// The request to re-issue in place of `request` (it may be the same one, changed).
    virtual platform::network::URLRequest mapCustomRequest(platform::network::URLRequest request) = 0;
};

}  // namespace tresk
