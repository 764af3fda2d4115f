#pragma once
// The platform's error value: a domain, a code and a readable description.
#include <string>
#include <utility>

namespace platform::foundation {

struct Error {
    std::string domain;
    long code = 0;
    std::string description;

    static Error make(std::string domain, long code, std::string description) {
        return Error{std::move(domain), code, std::move(description)};
    }
    bool operator==(const Error&) const = default;
};

/// Domains used by the platform layer.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

}  // namespace platform::foundation
