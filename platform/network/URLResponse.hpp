#pragma once
// What a load answered with, before any body: the URL it came from and the length announced.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.hpp"

namespace platform::network {

class URLResponse {
public:
    URLResponse(std::optional<foundation::URL> url, std::int64_t expectedContentLength)
        : url_(std::move(url)), expectedContentLength_(expectedContentLength) {}
    virtual ~URLResponse() = default;

    const std::optional<foundation::URL>& url() const { return url_; }
    /// -1 when unknown.
    std::int64_t expectedContentLength() const { return expectedContentLength_; }

private:
    std::optional<foundation::URL> url_;
    std::int64_t expectedContentLength_;
};

using URLResponseRef = std::shared_ptr<const URLResponse>;

}  // namespace platform::network
