#pragma once
// The one answer of a product request, whichever store interface asked.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tresk/Revenue/Model/StoreProduct.hpp"
#include "tresk/Revenue/Model/StoreProductError.hpp"

namespace tresk {

class StoreProductRequesting;

struct StoreProductsResponse {
    /// The request that answered. Not owned: a request keeps its last response, and owning the
    /// way back would keep every finished request alive.
    std::weak_ptr<StoreProductRequesting> request;
    std::optional<std::vector<StoreProduct>> products;
    std::optional<std::vector<std::string>> invalidIds;
    std::optional<StoreProductError> error;
};

}  // namespace tresk
