/*
 * Sends a set of product identifiers to `StoreDriver` and turns its answer into delegate
 * callbacks. `start` hands over a closure; when that runs, it fetches the entries, compares
 * generations, and reports either a failure or a response followed by the finish call. The mutex
 * guards the delegate alone, while an atomic counter carries cancellation.
 */
#include "platform/store/SKProductsRequest.hpp"

#include <algorithm>

#include "platform/store/StoreDriver.hpp"

namespace platform::store {

std::shared_ptr<SKProductsRequest> SKProductsRequest::make(std::set<std::string> productIdentifiers) {
    return std::make_shared<SKProductsRequest>(std::move(productIdentifiers));
}

void SKProductsRequest::setDelegate(std::weak_ptr<SKProductsRequestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<SKProductsRequestDelegate> SKProductsRequest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

// Needs an owning `shared_ptr`, as `make` gives; without one `shared_from_this` throws.
void SKProductsRequest::start() {
    // Two starts give generations 1 and 2, so the first closure finds 2 and reports nothing.
    std::uint64_t generation = ++generation_;
    // The answer holds the request, as the store keeps a started request alive until it answers.
    StoreDriver::takeProductRequest([self = shared_from_this(), generation] {
        std::vector<std::string> wanted(self->productIdentifiers_.begin(), self->productIdentifiers_.end());
        auto answer = StoreDriver::answerProductRequest(wanted);
        if (self->generation_.load() != generation) return;  // cancelled or started again
        // The strong reference keeps the delegate alive across both callbacks below.
        auto delegate = self->delegate();
        if (!delegate) return;
        if (!answer) {
            delegate->request(*self, answer.error());
            return;
        }
        SKProductsResponse response;
        for (const auto& entry : answer.value()) {
            auto product = std::make_shared<SKProduct>();
            product->productIdentifier = entry.identifier;
            product->localizedTitle = entry.title;
            product->localizedDescription = entry.description;
            product->price = entry.price;
            product->priceLocale = foundation::Locale(entry.localeIdentifier);
            product->subscriptionPeriod = entry.subscriptionPeriod;
            response.products.push_back(std::move(product));
        }
        // The driver leaves unknown identifiers out, so asking for a and b and getting only a
        // makes b invalid.
        for (const auto& id : wanted) {
            bool known = std::any_of(response.products.begin(), response.products.end(),
                                     [&](const SKProductRef& p) { return p->productIdentifier == id; });
            if (!known) response.invalidProductIdentifiers.push_back(id);
        }
        delegate->productsRequest(*self, response);
        delegate->requestDidFinish(*self);
    });
}

// A closure that has not yet compared generations then ends without any callback.
void SKProductsRequest::cancel() { ++generation_; }

}  // namespace platform::store
