/*
 * Turns a transaction and its product into a revenue event: the state picks the event type, the
 * type gives the event name, and the context data describes product, transaction and any failure
 * or expiration reason. Optional facts are left out of the dictionary when absent, not sent as
 * empty values. The debug text is built from the same dictionary, so it shows the same data as the
 * analytics.
 */
#include "tresk/Revenue/StoreEvent.hpp"

#include "tresk/Revenue/Categories/DateMilliseconds.hpp"
#include "tresk/Revenue/Categories/PlainValueText.hpp"

namespace tresk {

using platform::foundation::Dictionary;
using platform::foundation::NumberWidth;
using platform::foundation::Value;

// Only failed and expired copy a payload across; for the other states error and reason keep the
// defaults of EventType. A state added to TransactionState needs its own case here, since the
// switch has no default.
StoreEvent::EventType StoreEvent::EventType::forState(const TransactionState& state) {
    using S = TransactionState::Case;
    EventType t;
    switch (state.kind()) {
        case S::failed:
            t.kind = Case::paymentError;
            t.error = state.error();
            break;
        case S::expired:
            t.kind = Case::subscriptionExpired;
            t.reason = state.expirationReason();
            break;
        case S::unknown: t.kind = Case::transactionUnknown; break;
        case S::purchasing: t.kind = Case::paymentStart; break;
        case S::purchased: t.kind = Case::paymentSuccess; break;
        case S::restored: t.kind = Case::purchaseRestored; break;
        case S::deferred: t.kind = Case::purchaseDeferred; break;
        case S::refund: t.kind = Case::purchaseRefund; break;
        case S::gracePeriod: t.kind = Case::subscriptionInGracePeriod; break;
        case S::renewal: t.kind = Case::subscriptionRenewal; break;
        case S::cancel: t.kind = Case::subscriptionCancel; break;
        case S::unfinished: t.kind = Case::transactionUnfinished; break;
    }
    return t;
}

std::string StoreEvent::EventType::name() const {
    switch (kind) {
        case Case::paymentStart: return "ov_revenue_payment_start";
        case Case::paymentSuccess: return "ov_revenue_payment_success";
        case Case::paymentError: return "ov_revenue_payment_fail";
        case Case::purchaseRestored: return "ov_revenue_purchase_restored";
        // Spelled as the servers expect it.
        case Case::purchaseDeferred: return "ov_revenue_payment_deferrered";
        case Case::purchaseRefund: return "ov_revenue_payment_refund";
        case Case::subscriptionRenewal: return "ov_revenue_subscription_renewal";
        case Case::subscriptionCancel: return "ov_revenue_subscription_cancel";
        case Case::subscriptionInGracePeriod: return "ov_revenue_subscription_grace";
        case Case::subscriptionExpired: return "ov_revenue_subscription_expired";
        case Case::transactionUnknown: return "ov_revenue_transaction_unknown";
        case Case::transactionUnfinished: return "ov_revenue_transaction_unfinished";
    }
    // Reached only by a value outside the enumerators, which then shares the name of
    // transactionUnknown.
    return "ov_revenue_transaction_unknown";
}

// The transaction must be set, as it is dereferenced without a check. The shareable flag is true
// for familyShareable alone, so a classic product, whose sharing is unknown, reports false.
Dictionary StoreEvent::analyticsContextData() const {
    Dictionary data{
        {"product_provider", analyticsValue(transaction->source())},
        {"product_id", product.productIdentifier},
        {"product_type", analyticsValue(product.type)},
        {"product_title", product.displayName},
        {"product_display_price", product.displayPrice},
        {"product_quantity", Value::unsignedInteger(transaction->payment().quantity, NumberWidth::Platform)},
        {"product_shareable", product.shareable == StoreProduct::ShareType::familyShareable},
        // The decimal's own text: never through a double, never in a locale's format.
        {"product_price", product.price.stringValue()},
    };
    if (product.currency) data["product_price_currency"] = *product.currency;
    addTransactionsInfo(data);
    // The two payload keys depend on the event type, not on the payload's value: a failure of kind
    // unknown still sends transaction_error as "unknown", while a successful payment has no such
    // key.
    if (eventType.kind == EventType::Case::subscriptionExpired) data["expiration_reason"] = analyticsValue(eventType.reason);
    if (eventType.kind == EventType::Case::paymentError) data["transaction_error"] = analyticsValue(eventType.error);
    return data;
}

void StoreEvent::addTransactionsInfo(Dictionary& data) const {
    // Writes a present value and erases the key for an absent one, so whatever the dictionary held
    // under these keys before the call, it ends up describing this transaction only.
    auto set = [&data](const char* key, std::optional<Value> value) {
        if (value) data[key] = std::move(*value);
        else data.erase(key);
    };
    auto milliseconds = [](const std::optional<platform::foundation::Date>& date) -> std::optional<Value> {
        if (!date) return std::nullopt;
        auto ms = millisecondsSince1970(*date);
        // A date for which the conversion gives no number is treated like a missing date, so its
        // key is dropped.
        if (!ms) return std::nullopt;
        // Present-day milliseconds need the 64-bit width: 1,700,000,000 seconds are
        // 1,700,000,000,000 ms, far above the 32-bit limit of 2,147,483,647.
        return Value::integer(*ms, NumberWidth::Bits64);
    };
    auto text = [](const std::optional<std::string>& s) -> std::optional<Value> {
        if (!s) return std::nullopt;
        return Value(*s);
    };
    // May be null, hence the checks on both uses below. Only this direct original is reported; the
    // chain behind it is not followed.
    const auto& original = transaction->original();
    set("transaction_date", milliseconds(transaction->transactionDate()));
    set("transaction_original_date", original ? milliseconds(original->transactionDate()) : std::nullopt);
    set("transaction_identifier", text(transaction->transactionIdentifier()));
    set("transaction_original_identifier", original ? text(original->transactionIdentifier()) : std::nullopt);
    // Stays empty when the transaction has no known environment, so the key is left out instead of
    // defaulting to "prod".
    std::optional<Value> environment;
    if (transaction->environment()) environment = Value(analyticsValue(*transaction->environment()));
    set("transaction_environment", environment);
}

// Every value is quoted, numbers and flags included, after plainValueText has turned it into text.
// In the descending order product_type comes before product_id, and the transaction keys come
// before both.
std::string StoreEvent::debugDescription() const {
    Dictionary data = analyticsContextData();
    std::string pairs;
    // The dictionary is sorted ascending; the description lists keys descending.
    for (auto it = data.rbegin(); it != data.rend(); ++it) {
        // The separator goes in front of each pair but the first, so the list has no trailing
        // comma.
        if (!pairs.empty()) pairs += ", ";
        pairs += "\"" + it->first + "\" : \"" + plainValueText(it->second) + "\"";
    }
    return "eventType = " + eventType.name() + " [" + pairs + "]";
}

}  // namespace tresk
