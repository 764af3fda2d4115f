/*
 * Builds transactions from either store interface and compares, hashes and frees them. A
 * transaction shares ownership of its original, which may have an original too, so these
 * operations walk the chain in loops and a long one cannot exhaust the stack. Equality and the
 * hash must cover the same fields: the store manager's duplicate filter goes by the hash alone.
 * Hashes start from a random seed per process, so they must not be stored or compared across runs.
 */
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"

#include <functional>
#include <random>
#include <vector>

#include "platform/uikit/UIDevice.hpp"

namespace tresk {
namespace {

namespace store = platform::store;
using platform::foundation::Date;

// One hasher per process: a random seed, and a mix per value fed in.
class Hasher {
public:
    // Each hasher starts from the same process-wide seed, which is what makes equal transactions
    // hash alike within one run.
    Hasher() : state_(seed()) {}
    void combine(std::uint64_t value) {
        // The old state enters the mix, so order counts: feeding 1 then 2 differs from feeding 2
        // then 1. Unsigned arithmetic wraps, so overflow is well defined.
        std::uint64_t z = state_ ^ (value + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2));
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        state_ = z ^ (z >> 31);
    }
    void combine(const std::string& text) { combine(static_cast<std::uint64_t>(std::hash<std::string>{}(text))); }
    // std::hash gives equal doubles equal hashes, including 0.0 and -0.0, which keeps the hash in
    // step with comparison by value.
    void combine(double value) { combine(static_cast<std::uint64_t>(std::hash<double>{}(value))); }
    template <typename T>
    void combineOptional(const std::optional<T>& value) {
        // Presence is fed before the value: an absent one feeds 0, a present one feeds 1 and then
        // itself. An empty text is thus told apart from no text.
        combine(std::uint64_t{value.has_value()});
        if (value) combine(*value);
    }
    std::uint64_t finish() const { return state_; }

private:
    static std::uint64_t seed() {
        // A local static is initialised once even if several threads arrive together. Two draws
        // are joined because each fills only 32 bits.
        static const std::uint64_t s = [] {
            std::random_device device;
            return (std::uint64_t{device()} << 32) ^ device();
        }();
        return s;
    }
    std::uint64_t state_;
};

}  // namespace

StorePaymentTransaction::StorePaymentTransaction(StorePayment payment, TransactionState transactionState, std::optional<Date> transactionDate,
                                                 std::optional<std::string> transactionIdentifier, StorePaymentTransactionRef original,
                                                 TransactionSource source, std::optional<TransactionEnvironment> environment)
    : payment_(std::move(payment)),
      transactionState_(transactionState),
      transactionDate_(transactionDate),
      transactionIdentifier_(std::move(transactionIdentifier)),
      original_(std::move(original)),
      source_(source),
      environment_(environment) {}

StorePaymentTransactionRef StorePaymentTransaction::make(StorePayment payment, TransactionState transactionState,
                                                         std::optional<Date> transactionDate, std::optional<std::string> transactionIdentifier,
                                                         StorePaymentTransactionRef original, TransactionSource source,
                                                         std::optional<TransactionEnvironment> environment) {
    // Made mutable so that the destructor may detach links; handed out as const.
    return std::make_shared<StorePaymentTransaction>(std::move(payment), transactionState, transactionDate, std::move(transactionIdentifier),
                                                     std::move(original), source, environment);
}

StorePaymentTransaction::~StorePaymentTransaction() {
    // Detach each link before it is freed, so freeing it has no original left to recurse into.
    // A link that someone else still holds ends the walk: its owner frees the rest.
    auto next = std::move(original_);
    // For a chain A, B, C held only through A, destroying A takes B out, then takes C out of B,
    // frees B alone and finally frees C. Had another owner held B, the loop would stop there with
    // B's link to C intact.
    while (next && next.use_count() == 1) {
        auto after = std::move(const_cast<StorePaymentTransaction&>(*next).original_);
        next = std::move(after);
    }
}

StorePaymentTransactionRef StorePaymentTransaction::fromSKTransaction(const store::SKPaymentTransaction& transaction) {
    // The store's chain, newest first; built from the oldest up so no call nests.
    std::vector<const store::SKPaymentTransaction*> chain{&transaction};
    while (const auto& original = chain.back()->originalTransaction()) chain.push_back(original.get());
    StorePaymentTransactionRef built;
    // Starts at the oldest: if A has original B, B is made first with no original and A is then
    // made around it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& t = **it;
        built = make(StorePayment::fromSKPayment(t.payment()), TransactionState::fromSKTransaction(t), t.transactionDate(),
                     t.transactionIdentifier(), std::move(built), TransactionSource::storeKit, std::nullopt);
    }
    return built;
}

// The newer interface gives the original's id and date but no object, so a one-link original is
// made from them with quantity 0 and an unknown state. Transactions built here therefore always
// have an original.
StorePaymentTransactionRef StorePaymentTransaction::fromTransaction(const store::Transaction& transaction,
                                                                    std::optional<TransactionState> requestedState) {
    auto original = make(StorePayment{transaction.productID, 0, std::nullopt}, TransactionState::unknown(), transaction.originalPurchaseDate,
                         std::to_string(transaction.originalID), nullptr, TransactionSource::storeKit2, std::nullopt);
    StorePayment payment{transaction.productID, quantityFromStore(transaction.purchasedQuantity), std::nullopt};

    TransactionState derived = TransactionState::fromTransaction(transaction);
    TransactionState state = derived;
    // A requested state wins over the derived one, except unfinished, which only fills a gap.
    // Unfinished with a derived refund stays refund; with a derived unknown it becomes unfinished.
    if (requestedState) {
        if (requestedState->kind() != TransactionState::Case::unfinished) state = *requestedState;
        else if (derived.kind() == TransactionState::Case::unknown) state = TransactionState::unfinished();
    }

    std::optional<TransactionEnvironment> environment;
    // Read only from system version 16 on; below that the environment stays unset.
    if (platform::uikit::UIDevice::current().systemMajorVersion() >= 16)
        environment = transactionEnvironmentFromStore(transaction.environment);

    return make(std::move(payment), state, transaction.purchaseDate, std::to_string(transaction.id), std::move(original),
                TransactionSource::storeKit2, environment);
}

// Compares one link and, for the original, only whether there is one. Going down the chain is left
// to operator==.
bool StorePaymentTransaction::sameOwnFields(const StorePaymentTransaction& other) const {
    return payment_.productIdentifier == other.payment_.productIdentifier && payment_.quantity == other.payment_.quantity &&
           payment_.paymentDiscount == other.payment_.paymentDiscount && transactionIdentifier_ == other.transactionIdentifier_ &&
           transactionDate_ == other.transactionDate_ && transactionState_ == other.transactionState_ &&
           (original_ == nullptr) == (other.original_ == nullptr) && source_ == other.source_ && environment_ == other.environment_;
}

bool operator==(const StorePaymentTransaction& a, const StorePaymentTransaction& b) {
    // Down both chains side by side, one link at a time.
    const StorePaymentTransaction* left = &a;
    const StorePaymentTransaction* right = &b;
    // Meeting at the same object means the rest of both chains is shared, so it needs no
    // comparison.
    while (left != right) {
        if (!left->sameOwnFields(*right)) return false;
        if (!left->original_) return true;  // both chains end here
        // The own-field check has shown that both sides have an original or neither has, so the
        // right one cannot be null here.
        left = left->original_.get();
        right = right->original_.get();
    }
    return true;
}

// A field added to sameOwnFields has to be fed in here too, or the duplicate filter would take
// differing transactions for one. The state takes part, so a purchase seen as purchasing and later
// as purchased normally gets two hashes and passes the filter both times.
long StorePaymentTransaction::hashValue() const {
    Hasher h;
    for (const StorePaymentTransaction* t = this; t; t = t->original_.get()) {
        h.combine(t->payment_.productIdentifier);
        h.combine(std::uint64_t{t->payment_.quantity});
        h.combine(std::uint64_t{t->payment_.paymentDiscount.has_value()});
        if (t->payment_.paymentDiscount) {
            h.combine(t->payment_.paymentDiscount->identifier);
            h.combine(static_cast<std::uint64_t>(t->payment_.paymentDiscount->timestamp));
        }
        h.combineOptional(t->transactionIdentifier_);
        h.combine(std::uint64_t{t->transactionDate_.has_value()});
        if (t->transactionDate_) h.combine(t->transactionDate_->timeIntervalSince1970);
        h.combine(static_cast<std::uint64_t>(t->transactionState_.hashValue()));
        h.combine(std::uint64_t{t->original_ != nullptr});
        h.combine(static_cast<std::uint64_t>(t->source_));
        h.combine(std::uint64_t{t->environment_.has_value()});
        if (t->environment_) h.combine(static_cast<std::uint64_t>(*t->environment_));
    }
    // The conversion keeps the bits, so the result may be negative.
    return static_cast<long>(h.finish());
}

}  // namespace tresk
