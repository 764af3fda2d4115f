#pragma once
// One product request in flight for the fetcher, with the completions waiting for its outcome.
#include <memory>
#include <vector>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Revenue/StoreProductFetching.hpp"
#include "tresk/Revenue/StoreProductRequesting.hpp"

namespace tresk {

class ProductRequestContext {
public:
    ProductRequestContext(std::shared_ptr<StoreProductRequesting> request, std::vector<StoreProductsCompletion> callbacks);

    const std::shared_ptr<StoreProductRequesting>& request() const { return request_; }
    void appendCallbacks(const std::vector<StoreProductsCompletion>& callbacks);
    std::vector<StoreProductsCompletion> callbacks() const { return callbacks_.get(); }
    /// Submits each completion separately on `queue`, in the order attached, all with `result`.
    void invokeAllCallbacks(const StoreProductsResult& result, DispatchQueueing& queue) const;

private:
    std::shared_ptr<StoreProductRequesting> request_;  // owned: the context keeps it running
    Protected<std::vector<StoreProductsCompletion>> callbacks_;
};

}  // namespace tresk
