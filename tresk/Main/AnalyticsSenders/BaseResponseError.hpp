#pragma once
// Why an upload or settings exchange failed; the retry scheduler turns it into a delay.
#include <optional>
#include <string>

#include "platform/foundation/Error.hpp"

namespace tresk {

class BaseResponseError {
public:
    enum class Kind { rateLimitError, serverStatusCodeError, systemError, parseError, appError, noInternetError };

    /// HTTP 429; the delay in seconds the server asked for.
    static BaseResponseError rateLimitError(double seconds) { return BaseResponseError(Kind::rateLimitError, seconds, 0, {}); }
    /// Any other status the parser does not accept.
    static BaseResponseError serverStatusCodeError(long status) { return BaseResponseError(Kind::serverStatusCodeError, 0, status, {}); }
    /// The request failed below HTTP.
    static BaseResponseError systemError(platform::foundation::Error error) { return BaseResponseError(Kind::systemError, 0, 0, std::move(error)); }
    /// A reply body could not be read.
    static BaseResponseError parseError(platform::foundation::Error error) { return BaseResponseError(Kind::parseError, 0, 0, std::move(error)); }
    /// No response, or one that is not HTTP.
    static BaseResponseError appError() { return BaseResponseError(Kind::appError, 0, 0, {}); }
    /// No network, or the connection was lost.
    static BaseResponseError noInternetError() { return BaseResponseError(Kind::noInternetError, 0, 0, {}); }

    Kind kind() const { return kind_; }
    /// The rate-limit delay (rateLimitError only).
    double rateLimitInterval() const { return seconds_; }
    /// The HTTP status (serverStatusCodeError only).
    long statusCode() const { return status_; }
    /// The underlying error (systemError and parseError only).
    const std::optional<platform::foundation::Error>& error() const { return error_; }

    std::string description() const;
    bool operator==(const BaseResponseError&) const = default;

private:
    BaseResponseError(Kind kind, double seconds, long status, std::optional<platform::foundation::Error> error)
        : kind_(kind), seconds_(seconds), status_(status), error_(std::move(error)) {}

    Kind kind_;
    double seconds_;
    long status_;
    std::optional<platform::foundation::Error> error_;
};

}  // namespace tresk
