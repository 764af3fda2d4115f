/*
 * Copies a classic store payment into the library's own type, leaving the discount unset when
 * there is none and clamping the quantity.
 */
#include "tresk/Revenue/Model/StorePayment.hpp"

namespace tresk {

StorePayment StorePayment::fromSKPayment(const platform::store::SKPayment& payment) {
    StorePayment p;
    if (payment.paymentDiscount) p.paymentDiscount = StorePaymentDiscount{payment.paymentDiscount->identifier, payment.paymentDiscount->timestamp};
    p.productIdentifier = payment.productIdentifier;
    p.quantity = quantityFromStore(payment.quantity);
    return p;
}

}  // namespace tresk
