/*
 * Collects completions for one product request and later hands its result to them through a queue.
 */
#include "tresk/Revenue/ProductRequestContext.hpp"

namespace tresk {

ProductRequestContext::ProductRequestContext(std::shared_ptr<StoreProductRequesting> request, std::vector<StoreProductsCompletion> callbacks)
    : request_(std::move(request)), callbacks_(std::move(callbacks)) {}

void ProductRequestContext::appendCallbacks(const std::vector<StoreProductsCompletion>& callbacks) {
    callbacks_.write([&](auto& list) { list.insert(list.end(), callbacks.begin(), callbacks.end()); });
}

void ProductRequestContext::invokeAllCallbacks(const StoreProductsResult& result, DispatchQueueing& queue) const {
    // Walks a copy of the list, so a completion appended after this point is not served by this
    // call.
    for (auto& callback : callbacks()) {
        if (!callback) continue;
        queue.async([callback, result] { callback(result); });
    }
}

}  // namespace tresk
