#pragma once
// One authentication challenge put to a task's delegate. Challenges are compared by identity
// (the same shared object), as the platform compares them; two challenges with the same fields
// are still two challenges.
#include <memory>
#include <optional>
#include <string>

#include "platform/network/URLCredential.hpp"
#include "platform/network/URLProtectionSpace.hpp"
#include "platform/network/URLResponse.hpp"

namespace platform::network {

enum class URLSessionAuthChallengeDisposition {
    useCredential = 0,
    performDefaultHandling = 1,
    cancelAuthenticationChallenge = 2,
    rejectProtectionSpace = 3,
};

class URLAuthenticationChallenge {
public:
    URLAuthenticationChallenge(URLProtectionSpace protectionSpace, int previousFailureCount,
                               URLResponseRef failureResponse = nullptr,
                               std::optional<URLCredential> proposedCredential = std::nullopt)
        : protectionSpace_(std::move(protectionSpace)), previousFailureCount_(previousFailureCount),
          failureResponse_(std::move(failureResponse)), proposedCredential_(std::move(proposedCredential)) {}

    const URLProtectionSpace& protectionSpace() const { return protectionSpace_; }
    /// How many credentials for this space the task has already had refused.
    int previousFailureCount() const { return previousFailureCount_; }
    /// The 401 or 407 that asked; absent for server trust.
    const URLResponseRef& failureResponse() const { return failureResponse_; }
    const std::optional<URLCredential>& proposedCredential() const { return proposedCredential_; }

    /// "<URLAuthenticationChallenge METHOD host:port realm=...>".
    std::string description() const;

private:
    URLProtectionSpace protectionSpace_;
    int previousFailureCount_;
    URLResponseRef failureResponse_;
    std::optional<URLCredential> proposedCredential_;
};

using URLAuthenticationChallengeRef = std::shared_ptr<const URLAuthenticationChallenge>;

}  // namespace platform::network
