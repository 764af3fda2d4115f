#pragma once
// A classic-store product as a product request returns it.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Decimal.hpp"
#include "platform/foundation/Locale.hpp"

namespace platform::store {

/// Raw values of the classic subscription units; any other raw value can arrive too.
enum SKProductPeriodUnit : unsigned long {
    SKProductPeriodUnitDay = 0,
    SKProductPeriodUnitWeek = 1,
    SKProductPeriodUnitMonth = 2,
    SKProductPeriodUnitYear = 3,
};

struct SKProductSubscriptionPeriod {
    /// Signed as the platform hands it over.
    long numberOfUnits = 1;
    unsigned long unit = SKProductPeriodUnitMonth;
};

struct SKProduct {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string localizedDescription;
    foundation::Decimal price;
    foundation::Locale priceLocale{"en_US"};
    std::optional<SKProductSubscriptionPeriod> subscriptionPeriod;
};
using SKProductRef = std::shared_ptr<const SKProduct>;

}  // namespace platform::store
