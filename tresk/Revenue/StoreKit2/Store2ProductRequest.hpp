#pragma once
// A product request of the modern store: each `start` runs a new look-up task (cancelling the one
// before) that delivers the response inside the task. The task holds the request until it ends.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/store/Task.hpp"
#include "tresk/Revenue/StoreProductRequesting.hpp"

namespace tresk {

class Store2ProductRequest final : public StoreProductRequesting, public std::enable_shared_from_this<Store2ProductRequest> {
public:
    static std::shared_ptr<Store2ProductRequest> make(std::set<std::string> productIdentifiers, Completion completion);
    Store2ProductRequest(std::set<std::string> productIdentifiers, Completion completion);
    /// Cancels a stored task.
    ~Store2ProductRequest() override;

    const std::set<std::string>& productIds() const override { return productIds_; }
    std::optional<StoreProductsResponse> cachedResponse() const override;
    void start() override;

private:
    void deliver(StoreProductsResponse response);

    const std::set<std::string> productIds_;
    const Completion completion_;
    mutable std::mutex mutex_;  // guards cachedResponse_ and fetchingTask_
    std::optional<StoreProductsResponse> cachedResponse_;
    platform::store::Task fetchingTask_;
};

}  // namespace tresk
