/*
 * Looks up products in a detached task, maps them or the error to a `StoreProductsResponse`,
 * caches that and calls the completion. Unlike the classic request, it can be started again after
 * an answer. The mutex guards the cache and the task slot and is released before a task is
 * cancelled or the completion runs.
 */
#include "tresk/Revenue/StoreKit2/Store2ProductRequest.hpp"

#include <utility>
#include <vector>

#include "platform/store/Product.hpp"

namespace tresk {

using platform::store::CancellationTokenRef;
using platform::store::Product;
using platform::store::Task;

std::shared_ptr<Store2ProductRequest> Store2ProductRequest::make(std::set<std::string> productIdentifiers, Completion completion) {
    return std::make_shared<Store2ProductRequest>(std::move(productIdentifiers), std::move(completion));
}

Store2ProductRequest::Store2ProductRequest(std::set<std::string> productIdentifiers, Completion completion)
    : productIds_(std::move(productIdentifiers)), completion_(std::move(completion)) {}

Store2ProductRequest::~Store2ProductRequest() { fetchingTask_.cancel(); }

std::optional<StoreProductsResponse> Store2ProductRequest::cachedResponse() const {
    std::lock_guard lock(mutex_);
    return cachedResponse_;
}

void Store2ProductRequest::start() {
    // Throws `std::bad_weak_ptr` unless a `shared_ptr` owns the object, so create it through
    // `make`.
    auto self = shared_from_this();
    {
        // Cleared before the task runs, so its own answer is never the one cleared.
        std::lock_guard lock(mutex_);
        cachedResponse_.reset();
    }
    Task task = Task::detached([self](const CancellationTokenRef& token) {
        // The result callback captures its own copy of `self`, so the object outlives the task
        // body however late the result comes.
        Product::products(self->productIds_, token, [self](platform::foundation::Result<std::vector<Product>> result) {
            StoreProductsResponse response;
            response.request = self;
            if (result) {
                std::vector<StoreProduct> products;
                products.reserve(result->size());
                for (const auto& product : result.value()) products.push_back(StoreProduct::fromProduct(product));
                response.products = std::move(products);
            } else {
                // Cancellation included.
                response.error = StoreProductError::systemError(result.error());
            }
            self->deliver(std::move(response));
        });
    });
    Task previous;
    {
        std::lock_guard lock(mutex_);
        // With look-up A stored, a second `start` puts B in the slot, gets A back and cancels A.
        // On a first `start` the value returned is the empty task.
        previous = std::exchange(fetchingTask_, task);
    }
    previous.cancel();
}

// Stores first and calls the completion after unlocking, so the completion may read
// `cachedResponse` or call `start` without deadlocking.
void Store2ProductRequest::deliver(StoreProductsResponse response) {
    {
        std::lock_guard lock(mutex_);
        cachedResponse_ = response;
    }
    if (completion_) completion_(response);
}

}  // namespace tresk
