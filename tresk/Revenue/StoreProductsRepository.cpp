/*
 * Fetches pass straight through to the primary fetcher, and successful results are merged into a
 * locked map on the way back. Lookups read that map alone and never trigger a fetch. A failed
 * fetch leaves earlier entries in place.
 */
#include "tresk/Revenue/StoreProductsRepository.hpp"

namespace tresk {

std::shared_ptr<StoreProductsRepository> StoreProductsRepository::make(std::shared_ptr<StoreProductFetching> primaryFetcher) {
    return std::make_shared<StoreProductsRepository>(std::move(primaryFetcher));
}

StoreProductsRepository::StoreProductsRepository(std::shared_ptr<StoreProductFetching> primaryFetcher)
    : primaryFetcher_(std::move(primaryFetcher)) {}

void StoreProductsRepository::fetch(const std::vector<std::string>& productIdentifiers, StoreProductsCompletion completion) {
    if (productIdentifiers.empty()) {
        if (completion) completion(StoreProductError::of(StoreProductError::Case::invalidParams));
        return;
    }
    // A strong capture would keep the repository alive for as long as the fetcher holds the
    // callback.
    std::weak_ptr<StoreProductsRepository> weak = weak_from_this();
    primaryFetcher_->fetch(productIdentifiers, [weak, completion = std::move(completion)](const StoreProductsResult& result) {
        auto self = weak.lock();
        if (!self) return;
        // Stored before the completion runs, so the completion can already look the products up.
        if (result) self->updateCache(result.value());
        if (completion) completion(result);
    });
}

std::optional<StoreProduct> StoreProductsRepository::cachedProduct(const std::string& productIdentifier) const {
    return productsCache_.read([&](const auto& cache) -> std::optional<StoreProduct> {
        auto it = cache.find(productIdentifier);
        if (it == cache.end()) return std::nullopt;
        return it->second;
    });
}

void StoreProductsRepository::updateCache(const std::vector<StoreProduct>& products) {
    // Merges rather than replaces: with A and B cached, a result of B and C leaves A, the new B
    // and C.
    productsCache_.write([&](auto& cache) {
        // A later product of the same list wins.
        for (const auto& product : products) cache.insert_or_assign(product.productIdentifier, product);
    });
}

}  // namespace tresk
