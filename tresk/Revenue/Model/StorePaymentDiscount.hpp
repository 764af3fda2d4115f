#pragma once
// The promotional offer applied to a payment.
#include <cstdint>
#include <string>

namespace tresk {

struct StorePaymentDiscount {
    std::string identifier;
    /// The offer's timestamp as the store hands it over.
    std::int64_t timestamp = 0;

    bool operator==(const StorePaymentDiscount&) const = default;
};

}  // namespace tresk
