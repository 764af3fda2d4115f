/*
 * Flattens a transaction into named texts for the debug recorder, and joins those texts into lines
 * for display. The same helper words the state of the transaction and of its original. Dates in
 * the details are formatted while the record is made, whereas the record's own date stays a date.
 */
#include "tresk/Revenue/Debug/AppStoreEventDebugRecord.hpp"

#include "tresk/Revenue/Categories/PlainValueText.hpp"

namespace tresk {
namespace {

std::string stateText(const TransactionState& state) {
    using C = TransactionState::Case;
    // Only failed and expired carry a detail in brackets. With no default branch, the compiler can
    // warn when a new case is added.
    switch (state.kind()) {
        case C::failed: return "failed (" + analyticsValue(state.error()) + ")";
        case C::expired: return "expired (" + analyticsValue(state.expirationReason()) + ")";
        case C::unknown: return "unknown";
        case C::purchasing: return "purchasing";
        case C::purchased: return "purchased";
        case C::restored: return "restored";
        case C::deferred: return "deferred";
        case C::refund: return "refund";
        case C::gracePeriod: return "gracePeriod";
        case C::renewal: return "renewal";
        case C::cancel: return "cancel";
        case C::unfinished: return "unfinished";
    }
    return "unknown";
}

}  // namespace

AppStoreEventDebugRecord AppStoreEventDebugRecord::make(const StorePaymentTransaction& transaction, platform::foundation::Date date,
                                                        const platform::foundation::DateFormatter& dateFormatter) {
    AppStoreEventDebugRecord record;
    auto& info = record.info;
    if (const auto& id = transaction.transactionIdentifier()) info["transaction_id"] = *id;
    info["product_id"] = transaction.payment().productIdentifier;
    info["product_provider"] = analyticsValue(transaction.source());
    if (const auto& when = transaction.transactionDate()) info["transaction_date"] = dateFormatter.stringFromDate(*when);
    // Describes the direct original only; an original of that original is not followed.
    if (const auto& original = transaction.original()) {
        if (const auto& id = original->transactionIdentifier()) info["original_transaction_id"] = *id;
        if (const auto& when = original->transactionDate()) info["original_transaction_date"] = dateFormatter.stringFromDate(*when);
        info["original_transaction_state"] = stateText(original->transactionState());
    }
    record.name = stateText(transaction.transactionState());
    record.date = date;
    return record;
}

std::string AppStoreEventDebugRecord::convertInfoToString(const platform::foundation::DateFormatter& dateFormatter) const {
    std::string text;
    for (const auto& [key, value] : info) {  // the dictionary keeps its keys ascending
        // Every line but the first is preceded by the separator, so two details give one line feed
        // and none at the end.
        if (!text.empty()) text += '\n';
        // Details filled by make hold dates as text already; the date branch serves an info
        // dictionary that holds a real date value.
        text += key + ": " + (value.asDate() ? dateFormatter.stringFromDate(*value.asDate()) : plainValueText(value));
    }
    return text;
}

}  // namespace tresk
