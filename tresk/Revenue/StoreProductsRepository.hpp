#pragma once
// Stands in front of the product fetcher: every fetch goes to it, and every product fetched
// successfully is kept in a cache by identifier for the store manager to look up. The caller's
// completion runs on the thread where the fetcher answers (the revenue queue), except for an
// empty list, which fails at once on the caller's thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Revenue/StoreProductFetching.hpp"
#include "tresk/Revenue/StoreProductsProviding.hpp"

namespace tresk {

class StoreProductsRepository final : public StoreProductFetching,
                                      public StoreProductsProviding,
                                      public std::enable_shared_from_this<StoreProductsRepository> {
public:
    static std::shared_ptr<StoreProductsRepository> make(std::shared_ptr<StoreProductFetching> primaryFetcher);
    explicit StoreProductsRepository(std::shared_ptr<StoreProductFetching> primaryFetcher);

    /// Never answers from the cache; once the repository is gone the completion is not called.
    void fetch(const std::vector<std::string>& productIdentifiers, StoreProductsCompletion completion) override;
    std::optional<StoreProduct> cachedProduct(const std::string& productIdentifier) const override;

private:
    void updateCache(const std::vector<StoreProduct>& products);

    Protected<std::map<std::string, StoreProduct>> productsCache_;
    std::shared_ptr<StoreProductFetching> primaryFetcher_;
};

}  // namespace tresk
