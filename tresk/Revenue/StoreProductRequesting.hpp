#pragma once
// A product request of either store interface: built for a set of identifiers and a completion,
// started once, answered with one `StoreProductsResponse`.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "tresk/Revenue/StoreProductsResponse.hpp"

namespace tresk {

/// Thread: the fetcher's (revenue-tracking queue). Callback: `start`'s later, never inline. Overlap: yes.
class StoreProductRequesting {
public:
    using Completion = std::function<void(const StoreProductsResponse&)>;

    virtual ~StoreProductRequesting() = default;
    virtual const std::set<std::string>& productIds() const = 0;
    /// The last response delivered; none before the first and after each `start`.
    virtual std::optional<StoreProductsResponse> cachedResponse() const = 0;
    virtual void start() = 0;
};

}  // namespace tresk
