#pragma once
// A hook that rewrites each intercepted request just before it is re-issued.
#include "platform/network/URLRequest.hpp"
#include "tresk/OVTreskExport.hpp"

namespace tresk {

/// Thread: the protocol loading queue. Callback: none. Overlap: possible; a mapper must be thread-safe.
class OV_TRESK_API CustomProtocolURLMapping {
public:
    virtual ~CustomProtocolURLMapping() = default;
    /// The request to re-issue in place of `request` (it may be the same one, changed).
    virtual platform::network::URLRequest mapCustomRequest(platform::network::URLRequest request) = 0;
};

}  // namespace tresk
