#pragma once
// Adds the signature headers to a request, for a given time.
#include "platform/foundation/Result.hpp"
#include "platform/network/URLRequest.hpp"
#include "tresk/Crypto/DigitalSignatureError.hpp"

namespace tresk {

/// Thread: any (the signing creator's, the object bridge's). Callback: none. Overlap: yes (const, no state).
class DigitalSigning {
public:
    virtual ~DigitalSigning() = default;
    /// `timestamp` in seconds since 1970.
    virtual platform::foundation::Result<platform::network::URLRequest, SigningError> addDigitalSignatureTo(
        const platform::network::URLRequest& request, double timestamp) const = 0;
};

}  // namespace tresk
