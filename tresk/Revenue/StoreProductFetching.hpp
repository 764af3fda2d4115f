#pragma once
// Fetching products by identifier: implemented by the fetcher and by the repository in front of it.
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Result.hpp"
#include "tresk/Revenue/Model/StoreProduct.hpp"
#include "tresk/Revenue/Model/StoreProductError.hpp"

namespace tresk {

using StoreProductsResult = platform::foundation::Result<std::vector<StoreProduct>, StoreProductError>;
using StoreProductsCompletion = std::function<void(const StoreProductsResult&)>;

/// Thread: the revenue-tracking queue. Callback: later on that queue; inline for an empty list. Overlap: yes.
class StoreProductFetching {
public:
    virtual ~StoreProductFetching() = default;
    virtual void fetch(const std::vector<std::string>& productIdentifiers, StoreProductsCompletion completion) = 0;
};

}  // namespace tresk
