#pragma once
// The read side of the products repository, for the store manager.
#include <optional>
#include <string>

#include "tresk/Revenue/Model/StoreProduct.hpp"

namespace tresk {

/// Thread: any (the revenue-tracking queue). Callback: none. Overlap: yes (locked).
class StoreProductsProviding {
public:
    virtual ~StoreProductsProviding() = default;
    /// The cached product under exactly this identifier, read under the cache's lock.
    virtual std::optional<StoreProduct> cachedProduct(const std::string& productIdentifier) const = 0;
};

}  // namespace tresk
