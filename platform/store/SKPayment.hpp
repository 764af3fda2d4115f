#pragma once
// A classic-store payment request and the promotional offer it may carry.
#include <cstdint>
#include <optional>
#include <string>

namespace platform::store {

struct SKPaymentDiscount {
    std::string identifier;
    std::string keyIdentifier;
    std::string nonce;
    std::string signature;
    /// Milliseconds since 1970, as the offer's signature was made.
    std::int64_t timestamp = 0;
};

struct SKPayment {
    std::string productIdentifier;
    /// Signed as the platform hands it over.
    long quantity = 1;
    std::optional<SKPaymentDiscount> paymentDiscount;
};

}  // namespace platform::store
