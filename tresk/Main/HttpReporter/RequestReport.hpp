#pragma once
// The measurement report of one finished HTTP request, as it travels from whoever measured it
// to the request reporter: a dictionary with string keys. Plain values ("time", "ssl_time",
// "http_version", "size", "body", "response_size", "compressed_response_size", "request_size",
// "local_cache") are stored as they are; the request, response and error ride as platform
// objects, written and read back only through these functions.
#include <memory>
#include <optional>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"

namespace tresk {

struct RequestReport {
    static constexpr const char* kRequest = "request";
    static constexpr const char* kResponse = "response";
    static constexpr const char* kError = "error";

    static platform::foundation::Value wrapRequest(platform::network::URLRequest request);
    static platform::foundation::Value wrapResponse(platform::network::URLResponseRef response);
    static platform::foundation::Value wrapError(platform::foundation::Error error);

    /// None when the key is missing or holds anything else.
    static std::optional<platform::network::URLRequest> request(const platform::foundation::Dictionary& report);
    static platform::network::URLResponseRef response(const platform::foundation::Dictionary& report);
    static std::optional<platform::foundation::Error> error(const platform::foundation::Dictionary& report);
};

}  // namespace tresk
