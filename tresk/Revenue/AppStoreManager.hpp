#pragma once
// The centre of revenue tracking: owns the product fetching with its cache, the transaction
// observers of both store interfaces, the duplicate filter, the transactions waiting for their
// product and, while debug logging is on, the transaction debug recorder. Each transaction an
// observer reports becomes at most one call of the events logger, once its product is known.
// All its own work runs on the revenue-tracking queue; observers call in from their threads and
// only queue work. `allDebugRecords` may be read on any thread.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Main/Protocols/NetworkObserving.hpp"
#include "tresk/Revenue/AppStoreManagement.hpp"
#include "tresk/Revenue/Debug/AppStoreEventDebugRecorder.hpp"
#include "tresk/Revenue/StoreEventsLogger.hpp"
#include "tresk/Revenue/StoreProductsRepository.hpp"
#include "tresk/Revenue/StoreTransactionsObserving.hpp"

namespace tresk {

class AppStoreManager final : public AppStoreManagement,
                              public AppStoreEventDebugRecordsProvider,
                              public std::enable_shared_from_this<AppStoreManager> {
    struct Passkey {};

public:
    /// Restricted: the listed products are fetched when tracking is enabled, others on demand.
    /// Adaptive: every product is fetched when its first transaction arrives.
    struct TrackingMode {
        std::optional<std::vector<std::string>> restrictedIds;

        static TrackingMode restricted(std::vector<std::string> ids) { return {std::move(ids)}; }
        static TrackingMode adaptive() { return {}; }
        bool isRestricted() const { return restrictedIds.has_value(); }
    };

    /// Made whole before its set-up is queued, so the set-up never sees a half-built manager.
    static std::shared_ptr<AppStoreManager> make(TrackingMode trackingMode, bool allowModernStore, bool preventDuplication,
                                                 std::shared_ptr<DispatchQueueing> queue,
                                                 std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                 std::shared_ptr<StoreEventsLogger> eventsLogger);
    AppStoreManager(Passkey, TrackingMode trackingMode, bool allowModernStore, bool preventDuplication,
                    std::shared_ptr<DispatchQueueing> queue, std::shared_ptr<NetworkObserving> reachabilityMonitor,
                    std::shared_ptr<StoreEventsLogger> eventsLogger);
    /// Stops the transaction observer; runs on whichever thread lets go of the last reference.
    ~AppStoreManager() override;

    void enableTracking(bool enableLogging) override;
    void allowDebugLogging(bool enabled) override;
    void endTracking() override;
    /// Empty while there is no recorder.
    AppStoreEventDebugRecords allDebugRecords() const override;

    const std::shared_ptr<DispatchQueueing>& queue() const { return queue_; }
    /// The product cache, read under its lock; any thread.
    std::optional<StoreProduct> cachedProduct(const std::string& productIdentifier) const {
        return productsRepo_->cachedProduct(productIdentifier);
    }
    const TrackingMode& trackingMode() const { return trackingMode_; }
    /// How many transactions wait for their product; any thread.
    std::size_t postponedTransactionCount() const {
        return postponedTransactions_.read([](const auto& list) { return list.size(); });
    }

private:
    /// Whether the newer store interface is used: allowed, and the system has it.
    static bool usesModernStore(bool allowModernStore);

    static std::shared_ptr<StoreProductsRepository> makeProductsRepository(const std::shared_ptr<DispatchQueueing>& queue,
                                                                          const std::shared_ptr<NetworkObserving>& reachabilityMonitor,
                                                                          bool allowModernStore);
    void setup();
    void setupModernStoreKit();
    std::shared_ptr<StoreTransactionsObserving> createDefaultTransactionObserver();
    void observeNetworkReturn();
    /// On the observer's thread: the "emitted" record, then the handling job.
    void didTransaction(const StorePaymentTransactionRef& transaction);
    /// Queues the handling job.
    void handleTransaction(const StorePaymentTransactionRef& transaction);
    /// A transaction taken back from the postponed list does not ask for its product again:
    /// that waits for a new transaction of it or the network's return.
    void handleOnQueue(const StorePaymentTransactionRef& transaction, bool fetchIfMissing);
    /// Handles the waiting transactions in the job whose answer filled the cache, in their
    /// arrival order, so no later report of the same purchase, queued meanwhile, overtakes them.
    void handlePostponedTransactions();
    void handleProductsFetching(const StoreProductsResult& result);
    void fetchProducts(const std::vector<std::string>& productsIds);
    void fetchPostponedProducts();
    void addUniqueTransactionIfNeeded(const StorePaymentTransaction& transaction);
    void applyDebugLogging(bool enabled);
    std::shared_ptr<AppStoreEventDebugRecorder> debugRecorder() const { return debugRecorder_.get(); }

    const std::shared_ptr<StoreEventsLogger> logger_;
    const TrackingMode trackingMode_;
    const bool allowModernStore_;
    const bool preventDuplication_;
    const std::shared_ptr<NetworkObserving> reachabilityMonitor_;
    const std::shared_ptr<DispatchQueueing> queue_;
    // Written once by the set-up, the first job on the queue, and then read only there (or by
    // the destructor, once nothing else holds the manager).
    std::shared_ptr<StoreTransactionsObserving> transactionObserver_;
    // Made with the manager: it needs nothing of it, and the cache can then be read anywhere.
    const std::shared_ptr<StoreProductsRepository> productsRepo_;
    // Swapped on the queue, read on the observers' threads and the debug screen's.
    Protected<std::shared_ptr<AppStoreEventDebugRecorder>> debugRecorder_;
    Protected<std::set<long>> uniqueTransactionHashes_;
    Protected<std::vector<StorePaymentTransactionRef>> postponedTransactions_;
    // Set by endTracking on its caller's thread, read by the jobs on the queue.
    std::atomic<bool> ended_{false};
};

}  // namespace tresk
