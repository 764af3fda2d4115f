#pragma once
// The one description of a purchasable product, whichever store interface supplied it.
#include <any>
#include <optional>
#include <string>

#include "platform/foundation/Decimal.hpp"
#include "platform/store/Product.hpp"
#include "platform/store/SKProduct.hpp"

namespace tresk {

struct StoreProduct {
    enum class ProductType { unknown, consumable, nonConsumable, nonRenewable, autoRenewable };
    enum class ShareType { unknown, nonShareable, familyShareable };
    struct SubscriptionPeriod {
        enum class Unit { day, week, month, year, unknown };
        unsigned long numberOfUnits = 0;
        Unit unit = Unit::unknown;
    };

    std::string productIdentifier;
    ProductType type = ProductType::unknown;
    std::string displayName;
    std::string localizedDescription;
    platform::foundation::Decimal price;
    std::optional<std::string> currency;
    std::string displayPrice;
    std::optional<SubscriptionPeriod> subscriptionPeriod;
    ShareType shareable = ShareType::unknown;
    /// The store's own product object, kept opaque.
    std::any originalProduct;

    /// A classic product: type and sharing unknown; the display price is the price in the
    /// currency format of the price locale, or the decimal's own text when that gives none.
    static StoreProduct fromSKProduct(const platform::store::SKProductRef& product);
    /// A modern product: the store's own display price; never a currency or a period.
    static StoreProduct fromProduct(const platform::store::Product& product);
    static ProductType productTypeFrom(const platform::store::ProductType& type);
};

/// "unknown", "cp", "ncp", "nrs" or "ars".
std::string analyticsValue(StoreProduct::ProductType type);

}  // namespace tresk
