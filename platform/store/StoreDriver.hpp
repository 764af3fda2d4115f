#pragma once
// Acts as the store towards both store interfaces of the simulated platform: one product table
// that the classic product requests and the modern product look-up both read, and purchases
// that reach the classic payment queue (on the main queue) and the modern update streams (on the
// global queue) as the platform would report them. As on the platform, a new listener to the
// modern transaction updates first hears of every unfinished transaction, once, then of the
// updates as they come, so nothing reported before it subscribed is lost (nothing finishes a
// modern transaction here, so every one the store reported counts as unfinished). Status
// updates reach only the listeners subscribed when they are published. Dates come from the
// process clock. `platform::testing::resetPlatform()` puts it back to an empty store.
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Decimal.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/Result.hpp"
#include "platform/store/AppStoreEnvironment.hpp"
#include "platform/store/ProductType.hpp"
#include "platform/store/SKPaymentTransaction.hpp"
#include "platform/store/SKProduct.hpp"
#include "platform/store/SubscriptionStatus.hpp"
#include "platform/store/Transaction.hpp"

namespace platform::store {

struct Product;

class StoreDriver {
public:
    struct ProductEntry {
        std::string identifier;
        std::string title;
        std::string description;
        foundation::Decimal price;
        /// The storefront's locale: the classic price locale and the modern display price's format.
        std::string localeIdentifier = "en_US";
        ProductType type = ProductType::nonConsumable();
        bool familyShareable = false;
        /// Reported by the classic interface; also sets how far a renewal moves the expiration.
        std::optional<SKProductSubscriptionPeriod> subscriptionPeriod;
    };

    static void setProducts(std::vector<ProductEntry> products);
    /// The environment of the modern transactions made from now on (production by default).
    static void setEnvironment(AppStoreEnvironment environment);

    // Purchases. Each returns at once; the interfaces hear of it asynchronously. A call about an
    // earlier purchase reports whether the store sold that id; for one it never sold it changes
    // and delivers nothing, and the caller must look at the answer.
    /// Classic purchasing then purchased; a verified modern update. Returns the transaction id.
    static std::uint64_t purchase(const std::string& productId, long quantity = 1);
    /// Classic purchasing then failed with an error of the store's domain and that code.
    static void failPurchase(const std::string& productId, long storeErrorCode);
    /// Classic purchasing then deferred (waiting for a parent's approval).
    static void deferPurchase(const std::string& productId);
    /// One classic restored transaction per earlier purchase that is not consumable, each with
    /// its purchase as original, in one delivery. Returns how many.
    static std::size_t restorePurchases();
    /// The purchase comes back on the modern updates with a revocation date.
    [[nodiscard]] static bool refund(std::uint64_t transactionId);
    /// A renewal of the subscription first bought as `originalId`: a classic purchased with the
    /// purchase as original, a verified modern update, and a subscribed status. Returns the new
    /// id, none for an id the store never sold.
    [[nodiscard]] static std::optional<std::uint64_t> renew(std::uint64_t originalId);
    // Status changes of the subscription first bought as `originalId`, on the status stream.
    [[nodiscard]] static bool expire(std::uint64_t originalId, ExpirationReason reason);
    [[nodiscard]] static bool enterGracePeriod(std::uint64_t originalId);
    [[nodiscard]] static bool enterBillingRetry(std::uint64_t originalId);
    [[nodiscard]] static bool cancelAutoRenew(std::uint64_t originalId);
    /// A modern update for the product whose signature does not verify.
    static void deliverUnverifiedTransaction(const std::string& productId, VerificationError error);
    /// A status whose transaction verifies and whose renewal information does not.
    [[nodiscard]] static bool deliverStatusWithUnverifiedRenewalInfo(std::uint64_t originalId, VerificationError error);
    /// The classic observers' revocation notice.
    static void revokeEntitlements(const std::vector<std::string>& productIdentifiers);
    /// A past transaction that the purchase history lists (purchases made here are listed too).
    static void addHistoryEntry(VerificationResult<Transaction> entry);

    // Exactly shaped reports, for cases no scenario above makes.
    static void deliverClassicTransactions(const std::vector<SKPaymentTransactionRef>& transactions);
    static void deliverTransactionUpdate(VerificationResult<Transaction> update);
    static void deliverStatusUpdate(SubscriptionStatus status);

    // Product requests of both interfaces.
    /// Every request from now on fails with this error (none: answered again).
    static void setProductRequestError(std::optional<foundation::Error> error);
    /// Offline: every request fails with "not connected to the internet" (-1009). Pair it with
    /// the fake reachability source to tell the library the network went and came back.
    static void setOffline(bool offline);
    /// How many product requests either interface has made.
    static std::size_t productRequestCount();
    /// From now on product requests of both interfaces are taken (and counted) but not answered.
    static void holdProductRequests();
    /// Answers every held request, off the caller's thread as the store does, and returns once
    /// each answer has been handed to its requester; requests are answered at once again.
    static void releaseProductRequests();

    /// How many streams of the modern transaction updates, and of the status updates, still have
    /// a consumer that can receive an element.
    static std::size_t transactionListenerCount();
    static std::size_t statusListenerCount();

private:
    friend class SKProductsRequest;
    friend struct Product;
    friend struct Transaction;
    friend struct SubscriptionStatus;

    /// Counts a product request and runs `answer` on the global queue, or keeps it while held.
    static void takeProductRequest(std::function<void()> answer);
    /// The store's failure, or the entries it knows, in identifier order.
    static foundation::Result<std::vector<ProductEntry>> answerProductRequest(const std::vector<std::string>& identifiers);
    static Transaction::Stream subscribeToTransactionUpdates();
    static SubscriptionStatus::Stream subscribeToStatusUpdates();
    static std::vector<VerificationResult<Transaction>> history();
};

}  // namespace platform::store
