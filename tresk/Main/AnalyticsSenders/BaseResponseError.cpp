/*
 * Renders an error as its kind's name, with the delay, status or underlying description in
 * parentheses where the kind carries one.
 */
#include "tresk/Main/AnalyticsSenders/BaseResponseError.hpp"

#include <cstdio>

namespace tresk {

std::string BaseResponseError::description() const {
    switch (kind_) {
        case Kind::rateLimitError: {
            char buffer[64];
            // %g drops trailing zeros, so 15.0 seconds reads "rateLimitError(15)".
            std::snprintf(buffer, sizeof buffer, "rateLimitError(%g)", seconds_);
            return buffer;
        }
        case Kind::serverStatusCodeError: return "serverStatusCodeError(" + std::to_string(status_) + ")";
        case Kind::systemError: return "systemError(" + (error_ ? error_->description : std::string()) + ")";
        case Kind::parseError: return "parseError(" + (error_ ? error_->description : std::string()) + ")";
        case Kind::appError: return "appError";
        case Kind::noInternetError: return "noInternetError";
    }
    // Reached only if `kind_` holds a value outside the enumerators, as each case above returns.
    return "unknown";
}

}  // namespace tresk
