#pragma once
// An HTTP answer: status and header fields. `allHeaderFields()` keeps each name as the server
// spelt it (repeated fields joined with ", "); `valueForHTTPHeaderField` ignores case.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"

namespace platform::network {

class HTTPURLResponse final : public URLResponse {
public:
    /// `headerFields` in arrival order; names as received.
    HTTPURLResponse(std::optional<foundation::URL> url, long statusCode, const HeaderFields& headerFields);

    long statusCode() const { return statusCode_; }
    /// Names as received, values as strings.
    const foundation::Dictionary& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;

    static std::shared_ptr<const HTTPURLResponse> cast(const URLResponseRef& response) {
        return std::dynamic_pointer_cast<const HTTPURLResponse>(response);
    }

private:
    long statusCode_;
    foundation::Dictionary headers_;
};

}  // namespace platform::network
