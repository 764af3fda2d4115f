#include "platform/store/SKPaymentTransaction.hpp"

namespace platform::store {

SKPaymentTransactionRef SKPaymentTransaction::make(Fields fields) {
    // Made mutable so that the destructor may detach links; handed out as const.
    return std::make_shared<SKPaymentTransaction>(std::move(fields));
}

SKPaymentTransaction::~SKPaymentTransaction() {
    // Detach each link before it is freed, so freeing it has no original left to recurse into.
    // A link that someone else still holds ends the walk: its owner frees the rest.
    auto next = std::move(fields_.originalTransaction);
    while (next && next.use_count() == 1) {
        auto& link = const_cast<SKPaymentTransaction&>(*next);
        auto after = std::move(link.fields_.originalTransaction);
        next = std::move(after);
    }
}

}  // namespace platform::store
