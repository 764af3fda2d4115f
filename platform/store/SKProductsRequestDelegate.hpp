#pragma once
// What a classic product request tells its delegate.
#include <string>
#include <vector>

#include "platform/foundation/Error.hpp"
#include "platform/store/SKProduct.hpp"

namespace platform::store {

class SKProductsRequest;

struct SKProductsResponse {
    std::vector<SKProductRef> products;
    std::vector<std::string> invalidProductIdentifiers;
};

/// Thread: a store worker thread. Callback: none. Overlap: no within one request; two requests may overlap.
class SKProductsRequestDelegate {
public:
    virtual ~SKProductsRequestDelegate() = default;
    /// The store's answer; `requestDidFinish` follows.
    virtual void productsRequest(SKProductsRequest& request, const SKProductsResponse& response) = 0;
    /// The request failed; nothing follows.
    virtual void request(SKProductsRequest& request, const foundation::Error& error) = 0;
    virtual void requestDidFinish(SKProductsRequest& request) = 0;
};

}  // namespace platform::store
