#pragma once
// A modern-store product and the store's look-up of products by identifier.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Decimal.hpp"
#include "platform/foundation/Result.hpp"
#include "platform/store/ProductType.hpp"
#include "platform/store/Task.hpp"

namespace platform::store {

struct Product {
    std::string id;
    ProductType type = ProductType::nonConsumable();
    std::string displayName;
    std::string description;
    foundation::Decimal price;
    /// The price as the store shows it, in the storefront's currency format.
    std::string displayPrice;
    bool isFamilyShareable = false;

    using Completion = std::function<void(foundation::Result<std::vector<Product>>)>;
    /// Looks the identifiers up; `completion` runs once on the global queue with the products the
    /// store knows (unknown identifiers are left out), or with the store's failure. A call whose
    /// task is cancelled before the answer fails with a cancellation error.
    static void products(const std::set<std::string>& identifiers, const CancellationTokenRef& token, Completion completion);
};

}  // namespace platform::store
