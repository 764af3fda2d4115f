/*
 * Builds a StoreProduct from either store interface and turns its product type into the short text
 * used in analytics. Each factory starts from a default-constructed value and fills in what its
 * interface supplies, so a field it leaves alone keeps the header's default. Both keep the store's
 * object in originalProduct, but under different held types: an SKProductRef from the classic
 * factory, a Product from the modern one. A reader must cast to the matching type.
 */
#include "tresk/Revenue/Model/StoreProduct.hpp"

#include "platform/foundation/NumberFormatter.hpp"

namespace tresk {

namespace store = platform::store;
using platform::foundation::NumberFormatter;

StoreProduct StoreProduct::fromSKProduct(const store::SKProductRef& product) {
    StoreProduct p;
    NumberFormatter formatter;
    formatter.setNumberStyle(NumberFormatter::Style::currency);
    // The price's own locale sets the currency format, so the display text agrees with the
    // currency code taken from the same locale below.
    formatter.setLocale(product->priceLocale);
    p.displayPrice = formatter.stringFromNumber(product->price).value_or(product->price.stringValue());
    if (const auto& period = product->subscriptionPeriod) {
        // A raw unit outside the four known ones leaves this at unknown while the count is still
        // stored, so a period can be present without a usable unit.
        SubscriptionPeriod::Unit unit = SubscriptionPeriod::Unit::unknown;
        switch (period->unit) {
            case store::SKProductPeriodUnitDay: unit = SubscriptionPeriod::Unit::day; break;
            case store::SKProductPeriodUnitWeek: unit = SubscriptionPeriod::Unit::week; break;
            case store::SKProductPeriodUnitMonth: unit = SubscriptionPeriod::Unit::month; break;
            case store::SKProductPeriodUnitYear: unit = SubscriptionPeriod::Unit::year; break;
            default: break;
        }
        // The count arrives signed; a negative count reads as 0.
        p.subscriptionPeriod = SubscriptionPeriod{period->numberOfUnits < 0 ? 0UL : static_cast<unsigned long>(period->numberOfUnits), unit};
    }
    p.productIdentifier = product->productIdentifier;
    p.displayName = product->localizedTitle;
    p.localizedDescription = product->localizedDescription;
    p.price = product->price;
    p.currency = platform::foundation::currencyCodeOfLocale(product->priceLocale);
    p.type = ProductType::unknown;
    p.shareable = ShareType::unknown;
    p.originalProduct = product;
    return p;
}

// With currency left empty here, StoreEvent sends no product_price_currency for a product built
// this way.
StoreProduct StoreProduct::fromProduct(const store::Product& product) {
    StoreProduct p;
    p.shareable = product.isFamilyShareable ? ShareType::familyShareable : ShareType::nonShareable;
    p.type = productTypeFrom(product.type);
    p.productIdentifier = product.id;
    p.displayName = product.displayName;
    p.localizedDescription = product.description;
    p.price = product.price;
    p.displayPrice = product.displayPrice;
    p.originalProduct = product;
    return p;
}

// Compares against the store's named values one by one; a type that matches none of them falls
// through to unknown instead of failing.
StoreProduct::ProductType StoreProduct::productTypeFrom(const store::ProductType& type) {
    if (type == store::ProductType::consumable()) return ProductType::consumable;
    if (type == store::ProductType::nonConsumable()) return ProductType::nonConsumable;
    if (type == store::ProductType::nonRenewable()) return ProductType::nonRenewable;
    if (type == store::ProductType::autoRenewable()) return ProductType::autoRenewable;
    return ProductType::unknown;
}

std::string analyticsValue(StoreProduct::ProductType type) {
    switch (type) {
        case StoreProduct::ProductType::unknown: return "unknown";
        case StoreProduct::ProductType::consumable: return "cp";
        case StoreProduct::ProductType::nonConsumable: return "ncp";
        case StoreProduct::ProductType::nonRenewable: return "nrs";
        case StoreProduct::ProductType::autoRenewable: return "ars";
    }
    return "unknown";
}

}  // namespace tresk
