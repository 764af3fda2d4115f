/*
 * Checks how a transaction and a product become a named event with a dictionary of parameters, and
 * when the logger sends it. Harness gives the logger a sink that records what is sent, and turns
 * the completion into a return value. One builder makes a transaction with its details filled in
 * and another a bare one, so tests can tell keys that must be there from keys that must be left
 * out. The tests then cover number kinds, date limits, the ignore list, the locale and the debug
 * text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Locale.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "tresk/Revenue/StoreEvent.hpp"
#include "tresk/Revenue/StoreEventsAnalyticsLogger.hpp"

using namespace tresk;
using platform::foundation::Date;
using platform::foundation::Decimal;
using platform::foundation::Dictionary;
using platform::foundation::NumberWidth;
using platform::foundation::Value;

namespace {

using S = TransactionState;

struct Sent {
    std::string name;
    Dictionary parameters;
};

// The sink captures this, so a harness must stay where it was built: a copy's logger would still
// write into the first one's list. The list is declared before the logger, so it is built earlier
// and destroyed later.
struct Harness {
    std::vector<Sent> sent;
    StoreEventsAnalyticsLogger logger{[this](const std::string& name, const Dictionary& parameters) { sent.push_back({name, parameters}); }};

    // Gives back what the completion received, or nullopt if it was not called, so comparing with
    // true or false also catches a missing call. The completion refers to a local variable and
    // must therefore run before logTransaction returns.
    std::optional<bool> log(const StorePaymentTransactionRef& t, const StoreProduct& p) {
        std::optional<bool> reported;
        logger.logTransaction(t, p, [&](bool ok) {
            EXPECT_FALSE(reported.has_value()) << "completion called twice";
            reported = ok;
        });
        return reported;
    }
};

// The price is parsed from text to keep 2.99 exact. It is separate from the display price, and
// both are sent under their own keys.
StoreProduct product(bool withCurrency = true) {
    StoreProduct p;
    p.productIdentifier = "monthly";
    p.type = StoreProduct::ProductType::autoRenewable;
    p.displayName = "Monthly";
    p.displayPrice = "$2.99";
    p.price = *Decimal::fromString("2.99");
    if (withCurrency) p.currency = "USD";
    p.shareable = StoreProduct::ShareType::familyShareable;
    return p;
}

// The fractions are chosen for the millisecond checks: .0019 s is 1.9 ms, which tells truncation
// from rounding, and .25 s is exactly 250 ms. The original has its own identifier and date, so a
// mix-up of the two shows.
StorePaymentTransactionRef modernWithOriginal(TransactionState state) {
    auto original = StorePaymentTransaction::make(StorePayment{"monthly", 0, std::nullopt}, S::unknown(), Date{1700000000.25}, "500",
                                                  nullptr, TransactionSource::storeKit2, std::nullopt);
    return StorePaymentTransaction::make(StorePayment{"monthly", 3, std::nullopt}, state, Date{1700003600.0019}, "501", original,
                                         TransactionSource::storeKit2, TransactionEnvironment::sandbox);
}

// Leaves out the identifier, the original and the environment, and the date too unless one is
// given.
StorePaymentTransactionRef classicBare(TransactionState state, std::optional<Date> date = std::nullopt) {
    return StorePaymentTransaction::make(StorePayment{"monthly", 1, std::nullopt}, state, date, std::nullopt, nullptr,
                                         TransactionSource::storeKit, std::nullopt);
}

}  // namespace

TEST(StoreEventsAnalyticsLoggerTest, EachStateHasItsEventName) {
    using E = TransactionError;
    using X = SubscriptionExpirationReason;
    // One row for each kind of state. Failed and expired carry a payload, so they appear with one
    // sample each; the payload must not affect the event name.
    const std::pair<TransactionState, const char*> cases[] = {
        {S::failed(E::paymentCancelled), "ov_revenue_payment_fail"},
        {S::expired(X::billingError), "ov_revenue_subscription_expired"},
        {S::unknown(), "ov_revenue_transaction_unknown"},
        {S::purchasing(), "ov_revenue_payment_start"},
        {S::purchased(), "ov_revenue_payment_success"},
        {S::restored(), "ov_revenue_purchase_restored"},
        {S::deferred(), "ov_revenue_payment_deferrered"},
        {S::refund(), "ov_revenue_payment_refund"},
        {S::gracePeriod(), "ov_revenue_subscription_grace"},
        {S::renewal(), "ov_revenue_subscription_renewal"},
        {S::cancel(), "ov_revenue_subscription_cancel"},
        {S::unfinished(), "ov_revenue_transaction_unfinished"},
    };
    Harness h;  // empty ignore list: every state is sent
    for (const auto& [state, name] : cases) {
        EXPECT_EQ(h.log(modernWithOriginal(state), product()), true);
        // Stops here if nothing was sent, since back() on an empty vector is undefined.
        ASSERT_FALSE(h.sent.empty());
        EXPECT_EQ(h.sent.back().name, name);
        const auto& p = h.sent.back().parameters;
        bool failed = state.kind() == S::Case::failed;
        bool expired = state.kind() == S::Case::expired;
        // The error and the expiration reason belong to one state each, so the other states must
        // not carry the key at all, not even with an empty value.
        EXPECT_EQ(p.count("transaction_error"), failed ? 1u : 0u) << name;
        EXPECT_EQ(p.count("expiration_reason"), expired ? 1u : 0u) << name;
        if (failed) {
            EXPECT_EQ(p.at("transaction_error"), Value("paymentCancelled"));
        }
        if (expired) {
            EXPECT_EQ(p.at("expiration_reason"), Value("billingError"));
        }
    }
    EXPECT_EQ(h.sent.size(), std::size(cases));
}

TEST(StoreEventsAnalyticsLoggerTest, ParametersKeepTheirKinds) {
    Harness h;
    h.log(modernWithOriginal(S::renewal()), product());
    ASSERT_EQ(h.sent.size(), 1u);
    const Dictionary& p = h.sent[0].parameters;

    // Yields "<missing>" both for an absent key and for a value that isn't a string, so a price
    // sent as a number would fail too.
    auto text = [&](const char* key) { return p.count(key) && p.at(key).asString() ? *p.at(key).asString() : "<missing>"; };
    EXPECT_EQ(text("product_provider"), "sk2");
    EXPECT_EQ(text("product_id"), "monthly");
    EXPECT_EQ(text("product_type"), "ars");
    EXPECT_EQ(text("product_title"), "Monthly");
    EXPECT_EQ(text("product_display_price"), "$2.99");
    EXPECT_EQ(text("product_price"), "2.99");
    EXPECT_EQ(text("product_price_currency"), "USD");
    EXPECT_EQ(text("transaction_identifier"), "501");
    EXPECT_EQ(text("transaction_original_identifier"), "500");
    EXPECT_EQ(text("transaction_environment"), "sandbox");

    const Value& quantity = p.at("product_quantity");
    // The kind is checked apart from the value: a signed 3 would read the same but is another
    // type.
    EXPECT_EQ(quantity.type(), Value::Type::Unsigned);
    EXPECT_EQ(quantity.uint64Value(), 3u);
    const Value& shareable = p.at("product_shareable");
    ASSERT_TRUE(shareable.asBool());
    EXPECT_TRUE(*shareable.asBool());
    const Value& date = p.at("transaction_date");
    EXPECT_EQ(date.type(), Value::Type::Integer);
    // Milliseconds of this size, about 1.7e12, don't fit in 32 bits.
    EXPECT_EQ(date.width(), NumberWidth::Bits64);
    EXPECT_EQ(date.int64Value(), 1700003600001);  // truncated, not rounded
    EXPECT_EQ(p.at("transaction_original_date").int64Value(), 1700000000250);
    // Ten texts, the quantity, the shareable flag and two dates make 14, so a key not checked
    // above would show here.
    EXPECT_EQ(p.size(), 14u);
}

TEST(StoreEventsAnalyticsLoggerTest, AbsentDetailsLeaveTheirKeysOut) {
    Harness h;
    auto p = product(false);
    // Unknown is handled differently from absent: the share type is sent as false and the product
    // type as "unknown", so both keys stay.
    p.shareable = StoreProduct::ShareType::unknown;
    p.type = StoreProduct::ProductType::unknown;
    h.log(classicBare(S::purchased()), p);
    ASSERT_EQ(h.sent.size(), 1u);
    const Dictionary& d = h.sent[0].parameters;
    for (const char* key : {"product_price_currency", "transaction_date", "transaction_original_date", "transaction_identifier",
                            "transaction_original_identifier", "transaction_environment", "expiration_reason", "transaction_error"})
        EXPECT_EQ(d.count(key), 0u) << key;
    EXPECT_EQ(d.at("product_provider"), Value("sk1"));
    EXPECT_EQ(d.at("product_type"), Value("unknown"));
    ASSERT_TRUE(d.at("product_shareable").asBool());
    EXPECT_FALSE(*d.at("product_shareable").asBool());
    EXPECT_EQ(d.at("product_price"), Value("2.99"));
    // Six texts (provider, id, type, title, display price, price), the quantity and the shareable
    // flag.
    EXPECT_EQ(d.size(), 8u);
}

TEST(StoreEventsAnalyticsLoggerTest, DatesAsWholeMilliseconds) {
    struct Case {
        double seconds;
        std::optional<std::int64_t> expected;
    };
    // The limit is 2^63 - 1, about 9.22e18 milliseconds. 9.2e15 seconds gives 9.2e18 and fits;
    // 9.3e15 gives 9.3e18 and does not. Converting a value out of range, an infinity or NaN to an
    // integer is undefined in C++, so these must be caught beforehand.
    const Case cases[] = {
        {0.0019, 1},
        {-0.0019, -1},  // toward zero
        {-86400, -86400000},
        {9.2e15, 9200000000000000000},
        {9.3e15, std::nullopt},  // past what 64 bits of milliseconds hold
        {-9.3e15, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh harness for each row, so that the first item sent belongs to this row.
        Harness h;
        h.log(classicBare(S::purchased(), Date{c.seconds}), product());
        const Dictionary& d = h.sent.at(0).parameters;
        if (!c.expected) {
            // Only the key goes; the event itself is still sent, or at(0) above would have thrown.
            EXPECT_EQ(d.count("transaction_date"), 0u) << c.seconds;
            continue;
        }
        ASSERT_EQ(d.count("transaction_date"), 1u) << c.seconds;
        EXPECT_EQ(d.at("transaction_date").int64Value(), c.expected) << c.seconds;
    }
}

TEST(StoreEventsAnalyticsLoggerTest, IgnoredStatesSendNothingAndReportFalse) {
    Harness h;
    h.logger.setIgnoreList({S::unfinished(), S::unknown()});
    // An ignored state still calls the completion, with false; no call at all would give nullopt
    // and fail.
    EXPECT_EQ(h.log(classicBare(S::unknown()), product()), false);
    EXPECT_EQ(h.log(modernWithOriginal(S::unfinished()), product()), false);
    EXPECT_TRUE(h.sent.empty());
    // A payload-carrying state is matched with its payload.
    h.logger.setIgnoreList({S::failed(TransactionError::paymentCancelled)});
    EXPECT_EQ(h.log(classicBare(S::failed(TransactionError::paymentCancelled)), product()), false);
    EXPECT_EQ(h.log(classicBare(S::failed(TransactionError::appIssue)), product()), true);
    // No completion: still sent.
    h.logger.logTransaction(classicBare(S::purchased()), product(), nullptr);
    // The two are the appIssue failure and the purchase logged without a completion.
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[1].name, "ov_revenue_payment_success");
}

TEST(StoreEventsAnalyticsLoggerTest, PriceTextDoesNotDependOnTheDeviceLocale) {
    platform::testing::resetPlatform();
    // The German locale writes a comma before decimals. The setting is global, so the platform is
    // reset before and after to keep it from other tests.
    platform::foundation::Locale::setCurrent("de_DE");
    Harness h;
    auto p = product();
    // Nineteen digits before the point are more than a double can hold, so a detour through double
    // would change them. The trailing zero is dropped: .10 becomes .1.
    p.price = *Decimal::fromString("1234567890123456789.10");
    h.log(classicBare(S::purchased()), p);
    EXPECT_EQ(h.sent.at(0).parameters.at("product_price"), Value("1234567890123456789.1"));
    platform::testing::resetPlatform();
}

TEST(StoreEventsAnalyticsLoggerTest, DebugDescriptionListsKeysDescending) {
    // Built directly, without the logger. The event type is passed apart from the transaction, so
    // both are given the same state here.
    StoreEvent event{StoreEvent::EventType::forState(S::expired(SubscriptionExpirationReason::autoRenewDisabled)),
                     modernWithOriginal(S::expired(SubscriptionExpirationReason::autoRenewDisabled)), product()};
    // The sorted keys make the text repeatable. Values of any kind appear in quotes, as in "true"
    // and "3", and the expiration reason joins the 14 usual keys.
    EXPECT_EQ(event.debugDescription(),
              "eventType = ov_revenue_subscription_expired ["
              "\"transaction_original_identifier\" : \"500\", "
              "\"transaction_original_date\" : \"1700000000250\", "
              "\"transaction_identifier\" : \"501\", "
              "\"transaction_environment\" : \"sandbox\", "
              "\"transaction_date\" : \"1700003600001\", "
              "\"product_type\" : \"ars\", "
              "\"product_title\" : \"Monthly\", "
              "\"product_shareable\" : \"true\", "
              "\"product_quantity\" : \"3\", "
              "\"product_provider\" : \"sk2\", "
              "\"product_price_currency\" : \"USD\", "
              "\"product_price\" : \"2.99\", "
              "\"product_id\" : \"monthly\", "
              "\"product_display_price\" : \"$2.99\", "
              "\"expiration_reason\" : \"autoRenewDisabled\"]");
}
