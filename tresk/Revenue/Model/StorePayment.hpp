#pragma once
// What was bought in a transaction: the product, how many, and the offer applied.
#include <optional>
#include <string>

#include "platform/store/SKPayment.hpp"
#include "tresk/Revenue/Model/StorePaymentDiscount.hpp"

namespace tresk {

struct StorePayment {
    std::string productIdentifier;
    unsigned long quantity = 0;
    std::optional<StorePaymentDiscount> paymentDiscount;

    /// From a classic payment; a negative quantity reads as 0.
    static StorePayment fromSKPayment(const platform::store::SKPayment& payment);

    bool operator==(const StorePayment&) const = default;
};

/// The stores hand quantities over signed; a negative one reads as 0.
inline unsigned long quantityFromStore(long quantity) { return quantity < 0 ? 0UL : static_cast<unsigned long>(quantity); }

}  // namespace tresk
