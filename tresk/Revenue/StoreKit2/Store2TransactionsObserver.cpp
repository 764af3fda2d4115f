/*
 * Runs two detached listeners, one for transaction updates and one for subscription statuses, each
 * as a chain of asynchronous reads driven by `forEachElement`. A handler locks its weak pointer
 * for each element, checks verification, and passes a converted transaction to `didTransaction_`.
 * Its answer decides whether the chain goes on: false once the observer is gone, true otherwise.
 * `start` fills the two task slots and `stop` empties them, both under the mutex.
 */
#include "tresk/Revenue/StoreKit2/Store2TransactionsObserver.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/store/SubscriptionStatus.hpp"
#include "platform/store/Transaction.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Revenue/StoreKit2/StoreVerificationError.hpp"

namespace tresk {

using platform::store::AsyncStream;
using platform::store::CancellationTokenRef;
using platform::store::SubscriptionStatus;
using platform::store::Task;
using platform::store::Transaction;
using platform::store::VerificationError;

namespace {

// Asks `stream` for one element after another and passes each to `handle` until the stream ends
// or `handle` answers false. Each step continues in the stream's callback; nothing waits.
template <typename T, typename Handle>
void forEachElement(AsyncStream<T> stream, CancellationTokenRef token, Handle handle) {
    // The read is made on a copy because the lambda takes `stream` by move. Calling `stream.next`
    // directly would use an object already emptied by building the argument.
    auto next = stream;
    next.next(token, [stream = std::move(stream), token, handle = std::move(handle)](std::optional<T> element) mutable {
        if (!element) return;
        if (!handle(*element)) return;
        // The next read is requested only after `handle` has returned, so a chain has at most one
        // read pending and its elements are handled in order.
        forEachElement(std::move(stream), std::move(token), std::move(handle));
    });
}

void logVerificationFailure(VerificationError failure) {
    ovsLog("error " + std::string(description(storeVerificationError(failure))), MessageLoggingLevel::warning);
}

}  // namespace

std::shared_ptr<Store2TransactionsObserver> Store2TransactionsObserver::make(bool shouldFinish, DidTransaction didTransaction) {
    return std::make_shared<Store2TransactionsObserver>(shouldFinish, std::move(didTransaction));
}

Store2TransactionsObserver::Store2TransactionsObserver(bool shouldFinish, DidTransaction didTransaction)
    : shouldFinish_(shouldFinish), didTransaction_(std::move(didTransaction)) {}

Store2TransactionsObserver::~Store2TransactionsObserver() { stop(); }

bool Store2TransactionsObserver::isStarted() const {
    std::lock_guard lock(mutex_);
    return isStarted_;
}

void Store2TransactionsObserver::start() {
    // The tasks get a weak pointer so that they do not keep the observer alive. With a strong one,
    // the destructor, which cancels them, could not run while they listened.
    std::weak_ptr<Store2TransactionsObserver> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    if (isStarted_) return;
    isStarted_ = true;
    // Launching only queues the task body, which never takes this lock.
    if (transactionsTask_.isEmpty())
        transactionsTask_ = Task::detached([weak](const CancellationTokenRef& token) {
            // This strong reference lasts only for the call that sets up the listener; after that
            // the handler locks its weak pointer anew for each element.
            if (auto self = weak.lock()) self->listenForTransactions(token);
        });
    if (statusesTask_.isEmpty())
        statusesTask_ = Task::detached([weak](const CancellationTokenRef& token) {
            if (auto self = weak.lock()) self->listenForStatusUpdates(token);
        });
}

void Store2TransactionsObserver::stop() {
    Task transactions;
    Task statuses;
    {
        std::lock_guard lock(mutex_);
        if (!isStarted_) return;
        isStarted_ = false;
        // Leaving empty tasks behind lets a later `start` pass its `isEmpty` checks. Otherwise it
        // would set the flag and launch no listener.
        transactions = std::exchange(transactionsTask_, Task());
        statuses = std::exchange(statusesTask_, Task());
    }
    // Cancelling ends a pending read at once and does not wait for the listener, so this may run
    // on the listener's own thread.
    transactions.cancel();
    statuses.cancel();
}

void Store2TransactionsObserver::listenForTransactions(const CancellationTokenRef& token) {
    std::weak_ptr<Store2TransactionsObserver> weak = weak_from_this();
    forEachElement(Transaction::updates(), token, [weak](const platform::store::VerificationResult<Transaction>& update) {
        // Keeps the observer alive through the callback. If the callback drops the last outside
        // reference, the destructor runs when `self` goes out of scope, on this thread.
        auto self = weak.lock();
        if (!self) return false;
        if (!update.isVerified()) {
            logVerificationFailure(*update.failure);
            // Answering true skips this element only; false would end the listener for good.
            return true;
        }
        // Each verified update is reported as unfinished, whatever the transaction holds. Only the
        // status listener derives a state.
        if (self->didTransaction_)
            self->didTransaction_(StorePaymentTransaction::fromTransaction(update.payload, TransactionState::unfinished()));
        return true;
    });
}

void Store2TransactionsObserver::listenForStatusUpdates(const CancellationTokenRef& token) {
    std::weak_ptr<Store2TransactionsObserver> weak = weak_from_this();
    forEachElement(SubscriptionStatus::updates(), token, [weak](const SubscriptionStatus& status) {
        auto self = weak.lock();
        if (!self) return false;
        // Both the transaction and the renewal info must be verified, since the state is derived
        // from both. If both fail, only the transaction's failure is logged.
        if (!status.transaction.isVerified()) {
            logVerificationFailure(*status.transaction.failure);
            return true;
        }
        if (!status.renewalInfo.isVerified()) {
            logVerificationFailure(*status.renewalInfo.failure);
            return true;
        }
        const auto& transaction = status.transaction.payload;
        auto state = TransactionState::fromSubscriptionStatus(transaction, status.renewalInfo.payload, status.state);
        if (self->didTransaction_) self->didTransaction_(StorePaymentTransaction::fromTransaction(transaction, state));
        ovsLog("change status");
        return true;
    });
}

// Independent of `start` and `stop`: it works on an observer that is not started, and `stop` does
// not end it. Nothing read here reaches `didTransaction_`.
void Store2TransactionsObserver::_loadPurchasesHistory() {
    std::weak_ptr<Store2TransactionsObserver> weak = weak_from_this();
    // Not kept: it runs until the history is exhausted or the observer is gone.
    Task::detached([weak](const CancellationTokenRef& token) {
        forEachElement(Transaction::all(), token, [weak](const platform::store::VerificationResult<Transaction>& entry) {
            // Only tests whether the observer still exists. The temporary reference is dropped at
            // once, as the rest of the handler uses no member.
            if (!weak.lock()) return false;
            if (!entry.isVerified()) {
                logVerificationFailure(*entry.failure);
                return true;
            }
            ovsLog("Transactions is read: " + entry.payload.productID + " , type = " + entry.payload.productType.rawValue);
            return true;
        });
    });
}

}  // namespace tresk
