/*
 * Checks how a StorePaymentTransaction is made from the classic SKPaymentTransaction and from the
 * newer Transaction, and how it compares, hashes and is released. Two builders supply the store's
 * side; tables then run them through the conversions and compare the resulting state, error or
 * environment. The platform is reset around each test because the system version, which one test
 * changes, is shared. The last tests treat the chain of originals as part of the value, and need
 * it walked in a loop however long it is.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/SKError.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"

using namespace tresk;
namespace store = platform::store;
using platform::foundation::Date;
using platform::foundation::Error;

namespace {

using S = TransactionState;

// Takes the state as a raw number, so values outside the known ones can be passed too. The
// original is moved in, which lets a caller grow a chain by handing over the one built so far.
store::SKPaymentTransactionRef skTransaction(long state, std::optional<Error> error = std::nullopt,
                                             store::SKPaymentTransactionRef original = nullptr) {
    store::SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = "gold";
    f.payment.quantity = 2;
    f.transactionState = state;
    f.error = std::move(error);
    f.transactionDate = Date{1700000000.5};
    f.transactionIdentifier = "1001";
    f.originalTransaction = std::move(original);
    return store::SKPaymentTransaction::make(std::move(f));
}

// The states depend on whether the two dates are equal, so callers pass 100, 100 for a first
// purchase and 200, 100 for a later one. A revocation falls 60 seconds after the purchase and an
// expiration one day after it. The two ids differ even when the dates agree.
store::Transaction modern(double purchase, double originalPurchase, bool revoked = false, bool expires = false) {
    store::Transaction t;
    t.id = 2002;
    t.originalID = 2001;
    t.productID = "monthly";
    t.purchaseDate = Date{purchase};
    t.originalPurchaseDate = Date{originalPurchase};
    if (revoked) t.revocationDate = Date{purchase + 60};
    if (expires) t.expirationDate = Date{purchase + 86400};
    t.purchasedQuantity = 3;
    t.environment = store::AppStoreEnvironment::sandbox();
    return t;
}

// Resets on both sides: before, so nothing left by other tests counts, and after, so a changed
// system version doesn't reach them.
class StorePaymentTransactionTest : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::resetPlatform(); }
    void TearDown() override { platform::testing::resetPlatform(); }
};

}  // namespace

TEST_F(StorePaymentTransactionTest, ClassicStates) {
    struct Case {
        long raw;
        std::optional<Error> error;
        TransactionState expected;
    };
    // The known states run from 0 to 4, so 5 and -1 lie just outside and read as unknown. The
    // error matters only for the failed state: the row with 99 carries a cancellation error and
    // still gives unknown. A failure without an error is a failure of unknown kind.
    const Case cases[] = {
        {store::SKPaymentTransactionStatePurchasing, std::nullopt, S::purchasing()},
        {store::SKPaymentTransactionStatePurchased, std::nullopt, S::purchased()},
        {store::SKPaymentTransactionStateRestored, std::nullopt, S::restored()},
        {store::SKPaymentTransactionStateDeferred, std::nullopt, S::deferred()},
        {store::SKPaymentTransactionStateFailed, store::skError(store::SKErrorPaymentCancelled), S::failed(TransactionError::paymentCancelled)},
        {store::SKPaymentTransactionStateFailed, std::nullopt, S::failed(TransactionError::unknown)},
        // Same code, other domain: not a store error.
        {store::SKPaymentTransactionStateFailed, Error::make("NSURLErrorDomain", 2, "x"), S::failed(TransactionError::unknown)},
        {5, std::nullopt, S::unknown()},
        {-1, std::nullopt, S::unknown()},
        {99, store::skError(2), S::unknown()},
    };
    for (const auto& c : cases) {
        auto t = StorePaymentTransaction::fromSKTransaction(*skTransaction(c.raw, c.error));
        EXPECT_EQ(t->transactionState(), c.expected) << "raw state " << c.raw;
    }
}

TEST_F(StorePaymentTransactionTest, StoreErrorTable) {
    using E = TransactionError;
    // Codes 0 to 20 are listed without a gap, and -1, 21 and 1000 stand for the numbers around
    // them. Several codes share one result, such as 6, 7 and 8 for cloudServiceIssue, so the
    // mapping can't be turned back into a code.
    const std::vector<std::pair<long, E>> cases = {
        {-1, E::unknown},           {0, E::unknown},
        {1, E::clientInvalid},      {2, E::paymentCancelled},   {3, E::paymentInvalid},     {4, E::paymentNotAllowed},
        {5, E::paymentInvalid},     {6, E::cloudServiceIssue},  {7, E::cloudServiceIssue},  {8, E::cloudServiceIssue},
        {9, E::privacyIssue},       {10, E::appIssue},          {11, E::paymentInvalid},    {12, E::appIssue},
        {13, E::appIssue},          {14, E::paymentInvalid},    {15, E::paymentCancelled},  {16, E::appIssue},
        {17, E::paymentCancelled},  {18, E::clientInvalid},     {19, E::clientInvalid},     {20, E::appIssue},
        {21, E::unknown},           {1000, E::unknown},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(transactionErrorFromSKError(store::skError(code)), expected) << "code " << code;
    EXPECT_EQ(analyticsValue(E::cloudServiceIssue), "cloudServiceIssue");
}

TEST_F(StorePaymentTransactionTest, ModernDerivedAndRequestedStates) {
    struct Case {
        const char* what;
        store::Transaction transaction;
        std::optional<TransactionState> requested;
        TransactionState expected;
    };
    // Without a requested state, a revocation decides first, then equal dates mean purchased, and
    // the rest is unknown. A requested unfinished is only a fallback: it gives way to refund or
    // purchased, as with 100, 100. Other requested states are kept as they are, even unknown, so
    // asking for unknown is not the same as asking for nothing.
    const Case cases[] = {
        {"first purchase", modern(100, 100), std::nullopt, S::purchased()},
        {"later, not revoked", modern(200, 100), std::nullopt, S::unknown()},
        {"revoked wins over same dates", modern(100, 100, true), std::nullopt, S::refund()},
        {"unfinished, revoked", modern(200, 100, true), S::unfinished(), S::refund()},
        {"unfinished, first purchase", modern(100, 100), S::unfinished(), S::purchased()},
        {"unfinished, otherwise", modern(200, 100), S::unfinished(), S::unfinished()},
        {"requested grace kept even when revoked", modern(200, 100, true), S::gracePeriod(), S::gracePeriod()},
        {"requested renewal kept", modern(100, 100), S::renewal(), S::renewal()},
        {"requested unknown kept", modern(100, 100), S::unknown(), S::unknown()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StorePaymentTransaction::fromTransaction(c.transaction, c.requested)->transactionState(), c.expected) << c.what;
}

TEST_F(StorePaymentTransactionTest, SubscriptionStatusRules) {
    struct Case {
        const char* what;
        store::RenewalInfo info;
        store::Transaction transaction;
        TransactionState expected;
    };
    // The grace flag sets or leaves out the grace period date; the other arguments go in
    // unchanged.
    auto info = [](bool retry, bool grace, std::optional<store::ExpirationReason> reason, bool autoRenew) {
        store::RenewalInfo i;
        i.isInBillingRetry = retry;
        if (grace) i.gracePeriodExpirationDate = Date{5000};
        i.expirationReason = reason;
        i.willAutoRenew = autoRenew;
        return i;
    };
    using R = store::ExpirationReason;
    using X = SubscriptionExpirationReason;
    // The rules apply in this order: billing retry or a grace date, an expiration reason,
    // auto-renew off, a later purchase with an expiration, and last the state derived from the
    // transaction. The first row meets the first three at once (retry, a reason and auto-renew
    // off) and must give gracePeriod. Renewal needs both a later purchase and an expiration date;
    // with only one of them the derived state is used.
    const Case cases[] = {
        {"billing retry before a reason", info(true, false, R::billingError(), false), modern(200, 100), S::gracePeriod()},
        {"grace date", info(false, true, std::nullopt, true), modern(200, 100), S::gracePeriod()},
        {"reason before auto-renew off", info(false, false, R::billingError(), false), modern(200, 100), S::expired(X::billingError)},
        {"each reason", info(false, false, R::autoRenewDisabled(), true), modern(200, 100), S::expired(X::autoRenewDisabled)},
        {"price increase", info(false, false, R::didNotConsentToPriceIncrease(), true), modern(200, 100),
         S::expired(X::didNotConsentToPriceIncrease)},
        {"unavailable", info(false, false, R::productUnavailable(), true), modern(200, 100), S::expired(X::productUnavailable)},
        {"a reason this code does not know", info(false, false, R{42}, true), modern(200, 100), S::expired(X::unknown)},
        {"auto-renew off", info(false, false, std::nullopt, false), modern(200, 100), S::cancel()},
        {"renewal", info(false, false, std::nullopt, true), modern(200, 100, false, true), S::renewal()},
        {"later without expiration: derived", info(false, false, std::nullopt, true), modern(200, 100), S::unknown()},
        {"later without expiration, revoked", info(false, false, std::nullopt, true), modern(200, 100, true), S::refund()},
        {"first purchase with expiration: derived", info(false, false, std::nullopt, true), modern(100, 100, false, true), S::purchased()},
    };
    // The renewal state is the same in every row, so differences in the result come from the
    // renewal information and the transaction.
    for (const auto& c : cases)
        EXPECT_EQ(S::fromSubscriptionStatus(c.transaction, c.info, store::RenewalState::subscribed()), c.expected) << c.what;
}

TEST_F(StorePaymentTransactionTest, EnvironmentByStoreValueAndSystemVersion) {
    struct Case {
        const char* version;
        store::AppStoreEnvironment environment;
        std::optional<TransactionEnvironment> expected;
    };
    // Two things can leave the environment empty: a value that isn't known, like "Staging", or a
    // system too old. On 15.7 even production gives none, while 16.0 does report it.
    const Case cases[] = {
        {"16.0", store::AppStoreEnvironment::production(), TransactionEnvironment::production},
        {"17.2", store::AppStoreEnvironment::sandbox(), TransactionEnvironment::sandbox},
        {"16.4", store::AppStoreEnvironment::xcode(), TransactionEnvironment::xcode},
        {"17.0", store::AppStoreEnvironment{"Staging"}, std::nullopt},
        {"15.7", store::AppStoreEnvironment::production(), std::nullopt},
    };
    for (const auto& c : cases) {
        // Set before the conversion, whose result depends on it. It stays changed until the next
        // row or the reset in TearDown.
        platform::uikit::UIDevice::current().setSystemVersion(c.version);
        auto t = modern(100, 100);
        t.environment = c.environment;
        EXPECT_EQ(StorePaymentTransaction::fromTransaction(t, std::nullopt)->environment(), c.expected)
            << c.version << " " << c.environment.rawValue;
    }
    // The analytics texts are not the enum names, so renaming a constant must leave them as they
    // are.
    EXPECT_EQ(analyticsValue(TransactionEnvironment::xcode), "ide");
    EXPECT_EQ(analyticsValue(TransactionEnvironment::production), "prod");
}

TEST_F(StorePaymentTransactionTest, ClassicFieldsAndChain) {
    store::SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = "gold";
    // The store's quantity is signed and the model's is not. A plain cast would turn -4 into a
    // huge number, so it has to be cut off at 0.
    f.payment.quantity = -4;
    f.payment.paymentDiscount = store::SKPaymentDiscount{"offer", "key", "nonce", "sig", 1234};
    f.transactionState = store::SKPaymentTransactionStateRestored;
    f.transactionIdentifier = "9";
    // This original brings its own quantity and date, 2 and 1700000000.5, so the checks below can
    // tell the two links apart.
    f.originalTransaction = skTransaction(store::SKPaymentTransactionStatePurchased);
    auto t = StorePaymentTransaction::fromSKTransaction(*store::SKPaymentTransaction::make(std::move(f)));

    EXPECT_EQ(t->payment().quantity, 0u);  // negative reads as 0
    ASSERT_TRUE(t->payment().paymentDiscount);
    EXPECT_EQ(t->payment().paymentDiscount->identifier, "offer");
    EXPECT_EQ(t->payment().paymentDiscount->timestamp, 1234);
    // The outer transaction was given no date, and it must not borrow the one of its original.
    EXPECT_FALSE(t->transactionDate().has_value());
    EXPECT_EQ(t->source(), TransactionSource::storeKit);
    EXPECT_FALSE(t->environment().has_value());
    ASSERT_TRUE(t->original());
    EXPECT_EQ(t->original()->transactionState(), S::purchased());
    EXPECT_EQ(t->original()->payment().quantity, 2u);
    EXPECT_EQ(t->original()->transactionDate(), Date{1700000000.5});
    EXPECT_FALSE(t->original()->original());
}

TEST_F(StorePaymentTransactionTest, ModernOriginalIsTheFirstPurchase) {
    auto own = modern(100, 100);
    // Even when both ids are the same, the result still gets a separate original, and that one has
    // none itself, so the chain ends after one step.
    own.id = own.originalID = 77;  // the transaction is itself the original purchase
    auto t = StorePaymentTransaction::fromTransaction(own, S::unfinished());
    EXPECT_EQ(t->transactionIdentifier(), "77");
    EXPECT_EQ(t->payment().quantity, 3u);
    EXPECT_EQ(t->source(), TransactionSource::storeKit2);
    // The newer transaction offers only the id and the date of its first purchase. The original is
    // made from these, so its quantity is 0, its state unknown and its environment empty.
    const auto& original = t->original();
    ASSERT_TRUE(original);
    EXPECT_EQ(original->transactionIdentifier(), "77");
    EXPECT_EQ(original->payment().quantity, 0u);
    EXPECT_EQ(original->transactionState(), S::unknown());
    EXPECT_EQ(original->transactionDate(), Date{100});
    EXPECT_EQ(original->source(), TransactionSource::storeKit2);
    EXPECT_FALSE(original->environment().has_value());
    EXPECT_FALSE(original->original());
    // Identifier and date agree here, but state, quantity and environment differ, so the two must
    // not pass for equal.
    EXPECT_FALSE(*t == *original);

    auto negative = modern(100, 100);
    negative.purchasedQuantity = -1;
    EXPECT_EQ(StorePaymentTransaction::fromTransaction(negative, std::nullopt)->payment().quantity, 0u);
}

TEST_F(StorePaymentTransactionTest, EqualityAndHashCoverEveryFieldAndTheOriginal) {
    using T = StorePaymentTransaction;
    // Makes a new object at every call, so equality has to come from the contents and not from a
    // shared pointer.
    auto originalOf = [](TransactionState state) {
        return T::make(StorePayment{"gold", 1, std::nullopt}, state, Date{10}, "1", nullptr, TransactionSource::storeKit, std::nullopt);
    };
    // The arguments of make() as changeable fields, so a variant can alter one of them before the
    // transaction is built.
    struct Fields {
        StorePayment payment{"gold", 1, StorePaymentDiscount{"offer", 5}};
        TransactionState state = S::purchased();
        std::optional<Date> date = Date{20};
        std::optional<std::string> id = "2";
        StorePaymentTransactionRef original;
        TransactionSource source = TransactionSource::storeKit2;
        std::optional<TransactionEnvironment> environment = TransactionEnvironment::sandbox;
        StorePaymentTransactionRef build() const { return T::make(payment, state, date, id, original, source, environment); }
    };
    Fields base;
    base.original = originalOf(S::unknown());

    // Built apart from the same values: equal, and alike in hash.
    Fields same = base;
    // Copying the fields shares the original's pointer. Replacing it forces the comparison and the
    // hash to look into the original instead of at its address.
    same.original = originalOf(S::unknown());
    EXPECT_TRUE(*base.build() == *same.build());
    EXPECT_EQ(base.build()->hashValue(), same.build()->hashValue());

    struct Variant {
        const char* what;
        std::function<void(Fields&)> change;
    };
    // One change per row, so a field left out of equality or of the hash fails under its own name.
    // Optional fields appear both emptied and altered, and the date moves by just one millisecond.
    const Variant variants[] = {
        {"product", [](Fields& f) { f.payment.productIdentifier = "silver"; }},
        {"quantity", [](Fields& f) { f.payment.quantity = 2; }},
        {"no discount", [](Fields& f) { f.payment.paymentDiscount.reset(); }},
        {"discount id", [](Fields& f) { f.payment.paymentDiscount->identifier = "other"; }},
        {"discount timestamp", [](Fields& f) { f.payment.paymentDiscount->timestamp = 6; }},
        {"no identifier", [](Fields& f) { f.id.reset(); }},
        {"identifier", [](Fields& f) { f.id = "3"; }},
        {"no date", [](Fields& f) { f.date.reset(); }},
        {"date", [](Fields& f) { f.date = Date{20.001}; }},
        {"state", [](Fields& f) { f.state = S::renewal(); }},
        {"unfinished", [](Fields& f) { f.state = S::unfinished(); }},
        {"failure kind", [](Fields& f) { f.state = S::failed(TransactionError::appIssue); }},
        {"no original", [](Fields& f) { f.original.reset(); }},
        {"original in another state", [&](Fields& f) { f.original = originalOf(S::purchased()); }},
        {"source", [](Fields& f) { f.source = TransactionSource::storeKit; }},
        {"no environment", [](Fields& f) { f.environment.reset(); }},
        {"environment", [](Fields& f) { f.environment = TransactionEnvironment::production; }},
    };
    auto reference = base.build();
    for (const auto& v : variants) {
        // Changes a copy, so one row's change doesn't carry over into the next.
        Fields changed = base;
        v.change(changed);
        auto other = changed.build();
        EXPECT_FALSE(*reference == *other) << v.what;
        // Asked both ways round, because a comparison that checks an optional field on one side
        // only could answer differently.
        EXPECT_FALSE(*other == *reference) << v.what;
        // A different hash is what lets the store manager pass it as new.
        EXPECT_NE(reference->hashValue(), other->hashValue()) << v.what;
    }
    // States that carry a payload are equal only if the payload is too.
    EXPECT_TRUE(S::failed(TransactionError::appIssue) == S::failed(TransactionError::appIssue));
    EXPECT_FALSE(S::expired(SubscriptionExpirationReason::billingError) == S::expired(SubscriptionExpirationReason::unknown));
}

TEST_F(StorePaymentTransactionTest, LongChainsAreBuiltComparedHashedAndReleasedWithoutRecursion) {
    // Deep enough that a call per link would run out of stack.
    constexpr int kDeep = 100'000;
    store::SKPaymentTransactionRef skChain;
    // Each new transaction takes over the chain built so far, so the variable ends up holding the
    // newest link and, through it, all the others.
    for (int i = 0; i < kDeep; ++i) skChain = skTransaction(store::SKPaymentTransactionStateRestored, std::nullopt, std::move(skChain));
    auto fromStore = StorePaymentTransaction::fromSKTransaction(*skChain);
    // The store's chain is released before the count, which shows that the converted one doesn't
    // depend on it.
    skChain.reset();
    std::size_t depth = 0;
    // Walks with plain pointers; fromStore keeps the whole chain alive meanwhile.
    for (const StorePaymentTransaction* t = fromStore.get(); t; t = t->original().get()) ++depth;
    EXPECT_EQ(depth, static_cast<std::size_t>(kDeep));
    fromStore.reset();

    // Chains built apart, differing only at the far end.
    auto build = [](TransactionState last, int links) {
        // Builds from the far end: the link with the given state comes first and the others are
        // put in front of it. That first link counts as one, so the loop adds links - 1.
        auto t = StorePaymentTransaction::make(StorePayment{"p", 1, std::nullopt}, last, std::nullopt, std::nullopt, nullptr,
                                               TransactionSource::storeKit, std::nullopt);
        for (int i = 1; i < links; ++i)
            t = StorePaymentTransaction::make(StorePayment{"p", 1, std::nullopt}, S::restored(), std::nullopt, std::nullopt, std::move(t),
                                              TransactionSource::storeKit, std::nullopt);
        return t;
    };
    auto a = build(S::purchased(), kDeep);
    auto b = build(S::purchased(), kDeep);
    // Differs from a only in its last link, so both comparison and hash have to go through all
    // 100,000 links to notice it.
    auto c = build(S::unknown(), kDeep);
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->hashValue(), b->hashValue());
    EXPECT_FALSE(*a == *c);
    EXPECT_NE(a->hashValue(), c->hashValue());

    // A million links go link by link; a link still held elsewhere survives the release.
    auto chain = build(S::purchased(), 1'000'000);
    const StorePaymentTransaction* middle = chain.get();
    for (int i = 0; i < 500'000; ++i) middle = middle->original().get();
    // From the front, link 0, 500,000 steps lead to link 500,000, and its original is link
    // 500,001. Taking an owning reference to that one keeps it and all links behind it.
    StorePaymentTransactionRef kept = middle->original();
    // Frees the links from the front up to the one middle points to, so middle must not be used
    // after this. The release has to stop at the first link that has another owner.
    chain.reset();
    std::size_t rest = 0;
    for (const StorePaymentTransaction* t = kept.get(); t; t = t->original().get()) ++rest;
    // Links 500,001 to 999,999 remain, which makes 499,999.
    EXPECT_EQ(rest, 499'999u);
}
