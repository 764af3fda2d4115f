/*
 * Checks how products from the classic and the modern store become a StoreProduct. A classic
 * product brings a bare price and a locale, from which the display price and the currency code are
 * worked out; a modern one brings ready display text, a type and a sharing flag, but no currency
 * in the result. The conversions are plain calls on values, so no queue or store driver is
 * involved.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/store/Product.hpp"
#include "platform/store/SKProduct.hpp"
#include "tresk/Revenue/Model/StoreProduct.hpp"

using namespace tresk;
namespace store = platform::store;
using platform::foundation::Decimal;
using platform::foundation::Locale;

namespace {

// Builds a classic product that differs between tests in locale and price alone. The price text
// must parse as a decimal, because the result is dereferenced without a check.
std::shared_ptr<store::SKProduct> skProduct(const char* locale, const char* price) {
    auto p = std::make_shared<store::SKProduct>();
    p->productIdentifier = "gold";
    p->localizedTitle = "Gold";
    p->localizedDescription = "Shiny";
    p->price = *Decimal::fromString(price);
    p->priceLocale = Locale(locale);
    return p;
}

}  // namespace

TEST(StoreProductTest, ClassicProductIsPricedInItsLocale) {
    struct Case {
        const char* locale;
        const char* price;
        const char* displayPrice;
        std::optional<std::string> currency;
    };
    // The locale sets separators, digits and symbol. In de_DE, 1234.5 gains a grouping dot, a
    // decimal comma and a padded second digit, then a no-break space and the euro sign; in ja_JP,
    // 120 gets no decimals and a full-width yen sign.
    const Case cases[] = {
        {"en_US", "9.99", "$9.99", "USD"},
        {"de_DE", "1234.5", "1.234,50\u00a0\u20ac", "EUR"},
        {"ja_JP", "120", "\uffe5120", "JPY"},
    };
    for (const auto& c : cases) {
        auto p = StoreProduct::fromSKProduct(skProduct(c.locale, c.price));
        EXPECT_EQ(p.displayPrice, c.displayPrice) << c.locale;
        EXPECT_EQ(p.currency, c.currency) << c.locale;
        EXPECT_EQ(p.price, *Decimal::fromString(c.price)) << c.locale;
    }

    // No region: no currency code, still the currency style of that locale.
    auto plain = StoreProduct::fromSKProduct(skProduct("en", "9.99"));
    EXPECT_FALSE(plain.currency.has_value());
    // The symbol for a locale without a region is left open: the text must contain the number and
    // something besides it.
    EXPECT_NE(plain.displayPrice, "9.99");
    EXPECT_NE(plain.displayPrice.find("9.99"), std::string::npos);

    // Nothing ICU can format: the decimal's own text.
    auto broken = skProduct("en_US", "1");
    broken->price = Decimal::notANumber();
    EXPECT_EQ(StoreProduct::fromSKProduct(broken).displayPrice, "NaN");
}

TEST(StoreProductTest, ClassicProductFields) {
    auto sk = skProduct("en_US", "2.5");
    auto p = StoreProduct::fromSKProduct(sk);
    EXPECT_EQ(p.productIdentifier, "gold");
    EXPECT_EQ(p.displayName, "Gold");
    EXPECT_EQ(p.localizedDescription, "Shiny");
    // A classic product says nothing about its kind or sharing, so both are reported as unknown
    // instead of being guessed.
    EXPECT_EQ(p.type, StoreProduct::ProductType::unknown);
    EXPECT_EQ(p.shareable, StoreProduct::ShareType::unknown);
    EXPECT_FALSE(p.subscriptionPeriod.has_value());
    // The original is kept in a std::any, and the cast needs exactly the shared pointer type that
    // was stored. Comparing pointers shows that it is the same object and not a copy.
    EXPECT_EQ(std::any_cast<store::SKProductRef>(p.originalProduct), sk);

    struct Case {
        long units;
        unsigned long rawUnit;
        unsigned long expectedUnits;
        StoreProduct::SubscriptionPeriod::Unit expectedUnit;
    };
    using U = StoreProduct::SubscriptionPeriod::Unit;
    // The store's count is signed and ours is not, so -2 years becomes 0 years and does not wrap
    // to a huge number. The raw unit 4 matches no known unit and gives unknown, with its count of
    // 1 kept.
    const Case cases[] = {
        {3, store::SKProductPeriodUnitMonth, 3, U::month}, {1, store::SKProductPeriodUnitDay, 1, U::day},
        {2, store::SKProductPeriodUnitWeek, 2, U::week},   {1, store::SKProductPeriodUnitYear, 1, U::year},
        {1, 4, 1, U::unknown},                             {-2, store::SKProductPeriodUnitYear, 0, U::year},
    };
    for (const auto& c : cases) {
        sk->subscriptionPeriod = store::SKProductSubscriptionPeriod{c.units, c.rawUnit};
        auto period = StoreProduct::fromSKProduct(sk).subscriptionPeriod;
        ASSERT_TRUE(period);
        EXPECT_EQ(period->numberOfUnits, c.expectedUnits);
        EXPECT_EQ(period->unit, c.expectedUnit) << c.rawUnit;
    }
}

// A type string that the app does not recognise, here futureKind, still yields a usable product
// with type unknown.
TEST(StoreProductTest, ModernProductKeepsTheStoresDisplayPriceAndKnowsItsSharing) {
    using T = StoreProduct::ProductType;
    const std::pair<store::ProductType, T> types[] = {
        {store::ProductType::consumable(), T::consumable},       {store::ProductType::nonConsumable(), T::nonConsumable},
        {store::ProductType::nonRenewable(), T::nonRenewable},   {store::ProductType::autoRenewable(), T::autoRenewable},
        {store::ProductType{"futureKind"}, T::unknown},
    };
    for (const auto& [storeType, expected] : types) {
        store::Product m;
        m.id = "monthly";
        m.type = storeType;
        m.displayName = "Monthly";
        m.description = "Every month";
        m.price = *Decimal::fromString("2.99");
        // Text that price formatting would not produce, so the test fails if the display price is
        // ever rebuilt from the price.
        m.displayPrice = "2,99 $ (store text)";
        // True for the auto-renewable type alone, so the loop covers both sharing results: one
        // shareable product and four that are not.
        m.isFamilyShareable = storeType == store::ProductType::autoRenewable();
        auto p = StoreProduct::fromProduct(m);
        EXPECT_EQ(p.type, expected) << storeType.rawValue;
        EXPECT_EQ(p.displayPrice, "2,99 $ (store text)");
        EXPECT_EQ(p.price.stringValue(), "2.99");
        EXPECT_FALSE(p.currency.has_value());
        EXPECT_FALSE(p.subscriptionPeriod.has_value());
        EXPECT_EQ(p.shareable, m.isFamilyShareable ? StoreProduct::ShareType::familyShareable : StoreProduct::ShareType::nonShareable);
        EXPECT_EQ(p.localizedDescription, "Every month");
    }
    // Pins the string for each of the five types, since a changed value would alter what analytics
    // receives.
    EXPECT_EQ(analyticsValue(T::unknown), "unknown");
    EXPECT_EQ(analyticsValue(T::consumable), "cp");
    EXPECT_EQ(analyticsValue(T::nonConsumable), "ncp");
    EXPECT_EQ(analyticsValue(T::nonRenewable), "nrs");
    EXPECT_EQ(analyticsValue(T::autoRenewable), "ars");
}
