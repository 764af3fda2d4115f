/*
 * Turns store transactions into revenue events. An observer's report is recorded and queued as a
 * job; the job looks the product up in the cache and either parks the transaction and asks for the
 * product, or passes it through the duplicate filter to the events logger. A successful product
 * answer handles the parked list, and the network's return asks for its products again. Callbacks
 * kept by observers, fetches and the reachability monitor hold the manager weakly, so none of them
 * keeps it alive. Checks followed by changes rely on the queue running one job at a time, with the
 * set-up first.
 */
#include "tresk/Revenue/AppStoreManager.hpp"

#include "platform/uikit/ApplicationURLOpening.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Revenue/StoreKit/StoreProductRequest.hpp"
#include "tresk/Revenue/StoreKit/StoreTransactionsObserver.hpp"
#include "tresk/Revenue/StoreKit2/Store2ProductRequest.hpp"
#include "tresk/Revenue/StoreKit2/Store2TransactionsObserver.hpp"
#include "tresk/Revenue/StoreProductFetcher.hpp"
#include "tresk/Revenue/StoreTransactionsCombinedObserver.hpp"

namespace tresk {

std::shared_ptr<AppStoreManager> AppStoreManager::make(TrackingMode trackingMode, bool allowModernStore, bool preventDuplication,
                                                       std::shared_ptr<DispatchQueueing> queue,
                                                       std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                       std::shared_ptr<StoreEventsLogger> eventsLogger) {
    // The set-up takes weak references to the manager, which exist only once a shared pointer owns
    // it. That is why it is queued here and not called from the constructor.
    auto manager = std::make_shared<AppStoreManager>(Passkey{}, std::move(trackingMode), allowModernStore, preventDuplication,
                                                     std::move(queue), std::move(reachabilityMonitor), std::move(eventsLogger));
    // Held strongly, so the set-up always runs, and before any job a later call queues.
    manager->queue_->async([manager] { manager->setup(); });
    return manager;
}

// Members are initialised in the order the header declares them, so queue_ and
// reachabilityMonitor_ are ready when productsRepo_ is built. It has to use the members, because
// the parameters of the same meaning have been moved from by then.
AppStoreManager::AppStoreManager(Passkey, TrackingMode trackingMode, bool allowModernStore, bool preventDuplication,
                                 std::shared_ptr<DispatchQueueing> queue, std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                 std::shared_ptr<StoreEventsLogger> eventsLogger)
    : logger_(std::move(eventsLogger)),
      trackingMode_(std::move(trackingMode)),
      allowModernStore_(allowModernStore),
      preventDuplication_(preventDuplication),
      reachabilityMonitor_(std::move(reachabilityMonitor)),
      queue_(std::move(queue)),
      productsRepo_(makeProductsRepository(queue_, reachabilityMonitor_, allowModernStore)) {}

AppStoreManager::~AppStoreManager() {
    // The observers leave the payment queue and cancel their listeners without waiting for
    // them, so this is safe inside a delivery or a listener that held the last reference.
    if (transactionObserver_) transactionObserver_->stop();
}

// Asked both when the observers are set up and for each product request, so the two sides agree on
// the interface. With the newer store allowed, a system at 14.8 gives false and one at 15.0 gives
// true.
bool AppStoreManager::usesModernStore(bool allowModernStore) {
    return allowModernStore && platform::uikit::ApplicationURLOpening::isOperatingSystemAtLeastVersion({15, 0, 0});
}

void AppStoreManager::enableTracking(bool enableLogging) {
    queue_->async([self = shared_from_this(), enableLogging] {
        // Checked when the job runs, not when it is queued, so an end that came in between still
        // counts.
        if (self->ended_) return;
        if (self->trackingMode_.isRestricted()) self->fetchProducts(*self->trackingMode_.restrictedIds);
        // The recorder is in place before the observers start, so what they report while starting
        // is recorded too.
        self->applyDebugLogging(enableLogging);
        if (self->transactionObserver_) self->transactionObserver_->start();
    });
}

void AppStoreManager::allowDebugLogging(bool enabled) {
    queue_->async([self = shared_from_this(), enabled] { self->applyDebugLogging(enabled); });
}

void AppStoreManager::endTracking() {
    ended_ = true;
    // Behind an enabling that may have passed its check before the flag was set.
    std::weak_ptr<AppStoreManager> weak = weak_from_this();
    // If the manager is gone before this job runs, its destructor has already stopped the observer
    // and nothing is left to do.
    queue_->async([weak] {
        auto self = weak.lock();
        if (self && self->transactionObserver_) self->transactionObserver_->stop();
    });
}

AppStoreEventDebugRecords AppStoreManager::allDebugRecords() const {
    // The copied pointer keeps the recorder alive during the read, even if logging is switched off
    // meanwhile.
    auto recorder = debugRecorder();
    return recorder ? recorder->allDebugRecords() : AppStoreEventDebugRecords{};
}

void AppStoreManager::setup() {
    if (usesModernStore(allowModernStore_)) {
        setupModernStoreKit();
    } else {
        transactionObserver_ = createDefaultTransactionObserver();
    }
    observeNetworkReturn();
}

// Runs inside the constructor's initialiser list, so it must not touch the manager. The request
// factory therefore captures just the flag and picks the store interface anew for each request.
std::shared_ptr<StoreProductsRepository> AppStoreManager::makeProductsRepository(
    const std::shared_ptr<DispatchQueueing>& queue, const std::shared_ptr<NetworkObserving>& reachabilityMonitor, bool allowModernStore) {
    auto fetcher = StoreProductFetcher::make(
        queue, reachabilityMonitor,
        [allowModernStore](const std::set<std::string>& ids, StoreProductRequesting::Completion completion)
            -> std::shared_ptr<StoreProductRequesting> {
            if (usesModernStore(allowModernStore)) return Store2ProductRequest::make(ids, std::move(completion));
            return StoreProductRequest::make(ids, std::move(completion));
        });
    return StoreProductsRepository::make(std::move(fetcher));
}

// Where the newer interface is in use, the classic observer stays beside it, and both report into
// didTransaction.
void AppStoreManager::setupModernStoreKit() {
    auto classic = createDefaultTransactionObserver();
    std::weak_ptr<AppStoreManager> weak = weak_from_this();
    auto modern = Store2TransactionsObserver::make(false, [weak](const StorePaymentTransactionRef& transaction) {
        if (auto self = weak.lock()) self->didTransaction(transaction);
    });
    // Has to precede the move below, which leaves this pointer empty. As part of the set-up it
    // also runs before any enabling job starts the observers.
    modern->_loadPurchasesHistory();
    transactionObserver_ = std::make_shared<StoreTransactionsCombinedObserver>(
        std::vector<std::shared_ptr<StoreTransactionsObserving>>{std::move(classic), std::move(modern)});
}

std::shared_ptr<StoreTransactionsObserving> AppStoreManager::createDefaultTransactionObserver() {
    std::weak_ptr<AppStoreManager> weak = weak_from_this();
    return StoreTransactionsObserver::make(false, [weak](const StorePaymentTransactionRef& transaction) {
        if (auto self = weak.lock()) self->didTransaction(transaction);
    });
}

void AppStoreManager::observeNetworkReturn() {
    // Without a monitor, parked transactions wait until a later product answer handles the list.
    if (!reachabilityMonitor_) return;
    std::weak_ptr<AppStoreManager> weak = weak_from_this();
    reachabilityMonitor_->addObserver([weak](NetworkStatus status) {
        auto self = weak.lock();
        // The monitor can outlive the manager; the callback then answers cancel. A status that is
        // not reachable still answers proceed, so the next change is heard.
        if (!self) return NetworkObserverAction::cancel;
        if (status == NetworkStatus::reachableViaEthernetOrWiFi || status == NetworkStatus::reachableViaCellular)
            self->queue_->async([self] { self->fetchPostponedProducts(); });
        return NetworkObserverAction::proceed;
    });
}

void AppStoreManager::didTransaction(const StorePaymentTransactionRef& transaction) {
    // Null is dropped here, which lets the queued handling dereference the transaction without a
    // check.
    if (!transaction) return;
    // Recorded ahead of the duplicate filter, so a repeated report shows up as emitted with no
    // matching handled record.
    if (auto recorder = debugRecorder()) recorder->saveTransaction(*transaction, AppStoreEventDebugRecordType::emitted);
    handleTransaction(transaction);
}

void AppStoreManager::handleTransaction(const StorePaymentTransactionRef& transaction) {
    queue_->async([self = shared_from_this(), transaction] { self->handleOnQueue(transaction, true); });
}

void AppStoreManager::handleOnQueue(const StorePaymentTransactionRef& transaction, bool fetchIfMissing) {
    // A manager its owner let go of sends nothing: the one that replaces it hears of the same
    // purchases when its observers start.
    if (ended_) return;
    const std::string& productId = transaction->payment().productIdentifier;
    auto product = productsRepo_->cachedProduct(productId);
    if (!product) {
        // Parked before the fetch starts, so an answer that comes at once finds it on the list.
        // The filter is not consulted yet: a purchase reported twice is parked twice, and the
        // second is dropped by its hash later if duplicates are prevented.
        postponedTransactions_.write([&](auto& list) { list.push_back(transaction); });
        if (fetchIfMissing) fetchProducts({productId});
        return;
    }
    const long hash = transaction->hashValue();
    // The look-up here and the insertion below take the lock separately. No other job can slip in
    // between, since both happen in one job on the queue.
    if (preventDuplication_ && uniqueTransactionHashes_.read([&](const auto& set) { return set.contains(hash); })) return;
    if (auto recorder = debugRecorder()) recorder->saveTransaction(*transaction, AppStoreEventDebugRecordType::handled);
    // Entered before the logger is called, so a repeat is dropped even while the first sending is
    // unanswered.
    if (preventDuplication_) addUniqueTransactionIfNeeded(*transaction);
    if (!logger_) return;
    std::weak_ptr<AppStoreManager> weak = weak_from_this();
    logger_->logTransaction(transaction, *product, [weak, transaction](bool tracked) {
        if (!tracked) return;
        auto self = weak.lock();
        if (!self) return;
        // The recorder is looked up again when the answer arrives, so the record goes to the one
        // in use then, or nowhere if logging is off by then.
        if (auto recorder = self->debugRecorder()) recorder->saveTransaction(*transaction, AppStoreEventDebugRecordType::tracked);
    });
}

void AppStoreManager::handlePostponedTransactions() {
    // The list is emptied in one locked step and walked after the lock is released, because
    // handleOnQueue writes to the same list. With A, B and C parked and only B's product known, B
    // goes on and the list ends as A, C. Passing false keeps a product the store does not return
    // from causing an endless round of fetch and answer.
    auto taken = postponedTransactions_.write([](auto& list) { return std::exchange(list, {}); });
    // One still missing its product goes back on the list; the order holds.
    for (const auto& transaction : taken) handleOnQueue(transaction, false);
}

void AppStoreManager::handleProductsFetching(const StoreProductsResult& result) {
    if (result.ok()) {
        handlePostponedTransactions();
        return;
    }
    // The parked list is left as it was, so a later answer can still handle it.
    ovsLog("handleProductsFetching: failure", MessageLoggingLevel::warning);
}

void AppStoreManager::fetchProducts(const std::vector<std::string>& productsIds) {
    std::weak_ptr<AppStoreManager> weak = weak_from_this();
    productsRepo_->fetch(productsIds, [weak](const StoreProductsResult& result) {
        if (auto self = weak.lock()) self->handleProductsFetching(result);
    });
}

void AppStoreManager::fetchPostponedProducts() {
    auto ids = postponedTransactions_.read([](const auto& list) {
        // The set asks for each product once: parked transactions for b, a and b request a and b.
        std::set<std::string> unique;
        for (const auto& transaction : list) unique.insert(transaction->payment().productIdentifier);
        return unique;
    });
    if (!ids.empty()) fetchProducts(std::vector<std::string>(ids.begin(), ids.end()));
}

void AppStoreManager::addUniqueTransactionIfNeeded(const StorePaymentTransaction& transaction) {
    const long hash = transaction.hashValue();
    uniqueTransactionHashes_.write([&](auto& set) { set.insert(hash); });
}

void AppStoreManager::applyDebugLogging(bool enabled) {
    // Test and swap share one lock. A thread that copied the old pointer just before can still
    // save to it, and that record goes when the last copy does.
    debugRecorder_.write([&](auto& recorder) {
        if (!enabled) {
            recorder.reset();
        } else if (!recorder) {
            recorder = std::make_shared<AppStoreEventDebugRecorder>();
        }
    });
}

}  // namespace tresk
