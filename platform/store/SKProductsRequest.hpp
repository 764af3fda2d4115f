#pragma once
// A classic-store product request. `start` asks the store; the answer comes on a store worker
// thread, never on the caller's, to the delegate, which is held weakly. A started request keeps
// itself alive until it has answered; `cancel` drops the answer of the request in flight.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/store/SKProductsRequestDelegate.hpp"

namespace platform::store {

class SKProductsRequest : public std::enable_shared_from_this<SKProductsRequest> {
public:
    static std::shared_ptr<SKProductsRequest> make(std::set<std::string> productIdentifiers);
    explicit SKProductsRequest(std::set<std::string> productIdentifiers) : productIdentifiers_(std::move(productIdentifiers)) {}

    const std::set<std::string>& productIdentifiers() const { return productIdentifiers_; }

    void setDelegate(std::weak_ptr<SKProductsRequestDelegate> delegate);
    std::shared_ptr<SKProductsRequestDelegate> delegate() const;

    void start();
    void cancel();

private:
    const std::set<std::string> productIdentifiers_;
    mutable std::mutex mutex_;
    std::weak_ptr<SKProductsRequestDelegate> delegate_;
    std::atomic<std::uint64_t> generation_{0};  // an answer of an older generation is dropped
};

}  // namespace platform::store
