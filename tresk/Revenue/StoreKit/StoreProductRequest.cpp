/*
 * Runs one `SKProductsRequest` and turns either outcome, products or an error, into a
 * `StoreProductsResponse`. `start` makes this object the delegate; the delegate callbacks drop
 * `request_` and pass the answer to `deliver`, which caches it and calls the completion.
 * `request_` doubles as the state: while it is set, `start` may ask again, and once it is null the
 * request is over.
 */
#include "tresk/Revenue/StoreKit/StoreProductRequest.hpp"

#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tresk {

using platform::dispatch::DispatchQueue;

std::shared_ptr<StoreProductRequest> StoreProductRequest::make(std::set<std::string> productIdentifiers, Completion completion) {
    return std::make_shared<StoreProductRequest>(std::move(productIdentifiers), std::move(completion));
}

// The store request is built from `productIds_`, not from the parameter, which has been moved from
// by then. This relies on `productIds_` being declared before `request_`, as members are
// initialised in declaration order.
StoreProductRequest::StoreProductRequest(std::set<std::string> productIdentifiers, Completion completion)
    : productIds_(std::move(productIdentifiers)),
      completion_(std::move(completion)),
      request_(platform::store::SKProductsRequest::make(productIds_)) {}

std::optional<StoreProductsResponse> StoreProductRequest::cachedResponse() const {
    std::lock_guard lock(mutex_);
    return cachedResponse_;
}

void StoreProductRequest::start() {
    // This copy keeps the store request alive after the lock is released, even if a callback
    // resets `request_` meanwhile. The store is called unlocked because the delegate callbacks
    // take the same mutex.
    std::shared_ptr<platform::store::SKProductsRequest> request;
    {
        std::lock_guard lock(mutex_);
        if (!request_) return;  // finished or failed: no second answer
        cachedResponse_.reset();
        request = request_;
    }
    request->cancel();
    // Set before the store request starts, so that no answer can arrive without a delegate.
    request->setDelegate(weak_from_this());
    request->start();
}

void StoreProductRequest::productsRequest(platform::store::SKProductsRequest&, const platform::store::SKProductsResponse& response) {
    {
        // Answered: the store request is done, so a `start` from the completion on asks nothing.
        std::lock_guard lock(mutex_);
        request_.reset();
    }
    std::vector<StoreProduct> products;
    products.reserve(response.products.size());
    for (const auto& product : response.products) products.push_back(StoreProduct::fromSKProduct(product));
    StoreProductsResponse answer;
    // Weak, because the answer ends up in `cachedResponse_` of this same object, and a strong
    // reference there would keep it alive for ever.
    answer.request = weak_from_this();
    answer.products = std::move(products);
    answer.invalidIds = response.invalidProductIdentifiers;
    deliver(std::move(answer));
}

void StoreProductRequest::request(platform::store::SKProductsRequest& request, const platform::foundation::Error& error) {
    {
        std::lock_guard lock(mutex_);
        request_.reset();
    }
    request.setDelegate({});
    StoreProductsResponse answer;
    answer.request = weak_from_this();
    answer.error = StoreProductError::systemError(error);
    deliver(std::move(answer));
}

void StoreProductRequest::requestDidFinish(platform::store::SKProductsRequest& request) {
    request.setDelegate({});
    std::lock_guard lock(mutex_);
    // After `productsRequest` or a failure the pointer is already null and this changes nothing.
    request_.reset();
}

void StoreProductRequest::deliver(StoreProductsResponse response) {
    // Holds the request until the main queue has delivered.
    DispatchQueue::main()->async([self = shared_from_this(), response = std::move(response)] {
        {
            std::lock_guard lock(self->mutex_);
            // Cached before the completion runs, so a completion that calls `cachedResponse` finds
            // this answer.
            self->cachedResponse_ = response;
        }
        if (self->completion_) self->completion_(response);
    });
}

}  // namespace tresk
