#pragma once
// The facade's request signer: parses the host's "KEY:PUBLIC_ID" and signs each request at the
// current time. Any failure returns the request unchanged (unsigned), silently.
#include <functional>
#include <string>

#include "tresk/Crypto/RequestTransforming.hpp"

namespace tresk {

class DigitalSignatureBuilder final : public RequestTransforming {
public:
    /// An empty key and an app name of "".
    DigitalSignatureBuilder();
    DigitalSignatureBuilder(std::string secretKey, std::function<std::string()> appNamePrivider);

    platform::network::URLRequest transformRequest(const platform::network::URLRequest& request) const override;

private:
    std::string secretKey_;
    std::function<std::string()> appNameProvider_;
};

}  // namespace tresk
