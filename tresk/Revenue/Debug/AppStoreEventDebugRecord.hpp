#pragma once
// One transaction as the debug recorder saw it: when, the text of its state, and its details.
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"

namespace tresk {

struct AppStoreEventDebugRecord {
    platform::foundation::Date date;
    /// The state's text: "purchased", "failed (paymentCancelled)", "expired (billingError)".
    std::string name;
    /// "transaction_id", "product_id", "product_provider", "transaction_date" and, with an
    /// original, "original_transaction_id", "original_transaction_date",
    /// "original_transaction_state"; an unknown detail leaves its key out. Dates are text made
    /// by the formatter the record was built with.
    platform::foundation::Dictionary info;

    static AppStoreEventDebugRecord make(const StorePaymentTransaction& transaction, platform::foundation::Date date,
                                         const platform::foundation::DateFormatter& dateFormatter);

    /// One "key: value" line per detail, keys ascending, joined by line feeds; a date value is
    /// written with `dateFormatter`.
    std::string convertInfoToString(const platform::foundation::DateFormatter& dateFormatter) const;
};

}  // namespace tresk
