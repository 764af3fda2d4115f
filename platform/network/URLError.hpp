/*
 * Names the transport's error codes and wraps a code and its text in an Error of the URL error
 * domain.
 */
#pragma once
// The NSURLErrorDomain codes the transport reports.
#include <string>

#include "platform/foundation/Error.hpp"

namespace platform::network {

enum URLErrorCode : long {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorCannotDecodeContentData = -1016,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
};

// The code is a plain long, so a value outside URLErrorCode is passed on unchecked; the enum is
// unscoped, so its names convert without a cast.
inline foundation::Error urlError(long code, std::string description) {
    return foundation::Error::make(foundation::kURLErrorDomain, code, std::move(description));
}

}  // namespace platform::network
