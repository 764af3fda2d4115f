#pragma once
// A request to load: method, URL, header fields, body and time-out. Header names are matched
// without regard to case; the first spelling set is the one sent. Request properties are a
// private store that URL-loading protocols use to mark requests (see URLProtocol).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace platform::network {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

class URLRequest {
public:
    enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData };

    URLRequest() = default;
    explicit URLRequest(std::optional<foundation::URL> url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60.0);

    const std::optional<foundation::URL>& url() const { return url_; }
    void setURL(std::optional<foundation::URL> url) { url_ = std::move(url); }

    /// "GET" unless set.
    const std::string& httpMethod() const { return method_; }
    void setHttpMethod(std::string method) { method_ = std::move(method); }

    const std::optional<foundation::Data>& httpBody() const { return body_; }
    void setHttpBody(std::optional<foundation::Data> body) { body_ = std::move(body); }

    /// Seconds; 60 unless set.
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }

    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }

    /// The header fields in the order they were first set.
    const HeaderFields& allHTTPHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    /// Replaces the field's value (any case of the name); an absent value removes the field.
    void setValue(std::optional<std::string> value, std::string_view field);
    /// Appends to the field's value, comma-separated, or sets it when absent.
    void addValue(std::string value, std::string_view field);

    /// The store behind URLProtocol's property functions.
    const foundation::Dictionary& properties() const { return properties_; }
    foundation::Dictionary& properties() { return properties_; }

    bool operator==(const URLRequest&) const = default;

private:
    std::optional<foundation::URL> url_;
    std::string method_ = "GET";
    std::optional<foundation::Data> body_;
    double timeout_ = 60.0;
    CachePolicy cachePolicy_ = CachePolicy::useProtocolCachePolicy;
    HeaderFields headers_;
    foundation::Dictionary properties_;
};

/// A request shared without copying its body (a task's hops, the transfer that sends it).
using URLRequestRef = std::shared_ptr<const URLRequest>;

/// ASCII case-insensitive equality of header names.
bool headerNameEquals(std::string_view a, std::string_view b);

}  // namespace platform::network
