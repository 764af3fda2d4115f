#pragma once
// A product request of the classic store. The store answers on its own thread; the products are
// mapped there and the response is delivered on the main queue. Once the store request finished
// or failed, `start` does nothing.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/store/SKProductsRequest.hpp"
#include "platform/store/SKProductsRequestDelegate.hpp"
#include "tresk/Revenue/StoreProductRequesting.hpp"

namespace tresk {

class StoreProductRequest final : public StoreProductRequesting,
                                  public platform::store::SKProductsRequestDelegate,
                                  public std::enable_shared_from_this<StoreProductRequest> {
public:
    static std::shared_ptr<StoreProductRequest> make(std::set<std::string> productIdentifiers, Completion completion);
    StoreProductRequest(std::set<std::string> productIdentifiers, Completion completion);

    const std::set<std::string>& productIds() const override { return productIds_; }
    std::optional<StoreProductsResponse> cachedResponse() const override;
    void start() override;

    void productsRequest(platform::store::SKProductsRequest& request, const platform::store::SKProductsResponse& response) override;
    void request(platform::store::SKProductsRequest& request, const platform::foundation::Error& error) override;
    void requestDidFinish(platform::store::SKProductsRequest& request) override;

private:
    /// On the main queue: keeps the response and hands it to the completion.
    void deliver(StoreProductsResponse response);

    const std::set<std::string> productIds_;
    const Completion completion_;
    mutable std::mutex mutex_;  // guards request_ and cachedResponse_
    std::shared_ptr<platform::store::SKProductsRequest> request_;
    std::optional<StoreProductsResponse> cachedResponse_;
};

}  // namespace tresk
