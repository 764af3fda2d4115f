/*
 * Checks a repository that passes fetches on to a primary fetcher and remembers the products of
 * successful answers by identifier. HeldFetcher stores the completions it is given, so a test
 * decides when each answer comes and what it holds by calling the completion itself. Everything
 * runs on the test's own thread, which is why results can be checked right after a completion
 * returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tresk/Revenue/StoreProductsRepository.hpp"

using namespace tresk;

namespace {

// A primary fetcher that keeps each call for the test to answer.
struct HeldFetcher final : StoreProductFetching {
    struct Call {
        std::vector<std::string> identifiers;
        StoreProductsCompletion completion;
    };
    // Answers nothing by itself. The call at index n belongs to the fetch numbered n, counted from
    // 0, that reached the primary.
    void fetch(const std::vector<std::string>& productIdentifiers, StoreProductsCompletion completion) override {
        calls.push_back({productIdentifiers, std::move(completion)});
    }
    std::vector<Call> calls;
};

// Sets just the identifier and the price; the price serves to tell one version of a product from
// another. It must parse as a decimal.
StoreProduct product(const std::string& id, const char* price) {
    StoreProduct p;
    p.productIdentifier = id;
    p.price = *platform::foundation::Decimal::fromString(price);
    return p;
}

// Reads the cache without fetching, giving the price as text, or "none" when nothing is stored
// under that identifier.
std::string priceOf(const StoreProductsRepository& repository, const std::string& id) {
    auto cached = repository.cachedProduct(id);
    return cached ? cached->price.stringValue() : "none";
}

}  // namespace

TEST(StoreProductsRepositoryTest, EveryFetchGoesToThePrimaryAndANewerAnswerReplacesTheCache) {
    auto primary = std::make_shared<HeldFetcher>();
    auto repository = StoreProductsRepository::make(primary);
    std::vector<StoreProductsResult> results;
    auto record = [&](const StoreProductsResult& r) { results.push_back(r); };

    repository->fetch({"gold"}, record);
    ASSERT_EQ(primary->calls.size(), 1u);
    // Silver was not asked for, yet it is cached too: what the answer contains counts, not what
    // was requested. Gold appears twice, and the price 2 overwrites 1.
    primary->calls[0].completion(std::vector<StoreProduct>{product("gold", "1"), product("gold", "2"), product("silver", "3")});
    EXPECT_EQ(priceOf(*repository, "gold"), "2");  // a later product of one answer wins
    EXPECT_EQ(priceOf(*repository, "silver"), "3");

    repository->fetch({"gold"}, record);  // cached, and asked again all the same
    ASSERT_EQ(primary->calls.size(), 2u);
    EXPECT_EQ(primary->calls[1].identifiers, std::vector<std::string>{"gold"});
    primary->calls[1].completion(std::vector<StoreProduct>{product("gold", "5")});
    EXPECT_EQ(priceOf(*repository, "gold"), "5");

    // A failure passes through unchanged and leaves the cache as it was.
    repository->fetch({"silver"}, record);
    // Silver was cached at 3 by the first answer and must still be there after this failure.
    primary->calls[2].completion(StoreProductError::of(StoreProductError::Case::unknown));
    EXPECT_EQ(priceOf(*repository, "silver"), "3");
    EXPECT_EQ(priceOf(*repository, "Gold"), "none");  // exact keys only

    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0].value().size(), 3u);  // the caller gets the answer as it came
    ASSERT_FALSE(results[2]);
    EXPECT_EQ(results[2].error(), StoreProductError::of(StoreProductError::Case::unknown));
}

TEST(StoreProductsRepositoryTest, EmptyListFailsAtOnceAndAGoneRepositoryAnswersNothing) {
    auto primary = std::make_shared<HeldFetcher>();
    auto repository = StoreProductsRepository::make(primary);
    std::vector<StoreProductsResult> results;
    repository->fetch({}, [&](const StoreProductsResult& r) { results.push_back(r); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(), StoreProductError::of(StoreProductError::Case::invalidParams));
    EXPECT_TRUE(primary->calls.empty());

    repository->fetch({"gold"}, [&](const StoreProductsResult& r) { results.push_back(r); });
    // The held completion does not keep the repository alive. Calling it afterwards must be
    // harmless, and the caller hears nothing, so the one result left is the error from the empty
    // list.
    repository.reset();
    primary->calls[0].completion(std::vector<StoreProduct>{product("gold", "1")});
    EXPECT_EQ(results.size(), 1u);
}
