/*
 * Checks the classic and the modern product request on their own, without a fetcher around them.
 * Each test builds a request with a completion that stores the response in an inbox along with the
 * queue it came on, starts it, and waits for that inbox. The two kinds differ in what callers may
 * rely on: the classic one answers on the main queue and lists invalid identifiers, the modern one
 * answers on the global queue and leaves that list unset.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/store/SKError.hpp"
#include "platform/store/StoreDriver.hpp"
#include "support/Inbox.hpp"
#include "support/PlatformFixture.hpp"
#include "support/StoreEntries.hpp"
#include "tresk/Revenue/StoreKit/StoreProductRequest.hpp"
#include "tresk/Revenue/StoreKit2/Store2ProductRequest.hpp"

using namespace tresk;
using ovtest::Inbox;
using ovtest::storeEntry;
using platform::dispatch::DispatchQueue;
using platform::store::StoreDriver;

namespace {

// The two flags are taken inside the completion, since the thread it ran on cannot be found out
// afterwards.
struct Answer {
    StoreProductsResponse response;
    bool onMain = false;
    bool onGlobal = false;
};

// Holds the inbox by reference, so the inbox must outlive any response still to come.
StoreProductRequesting::Completion recordInto(Inbox<Answer>& inbox) {
    return [&inbox](const StoreProductsResponse& response) {
        inbox.put(Answer{response, DispatchQueue::isMainThread(), DispatchQueue::global()->isCurrent()});
    };
}

// Gives an empty list both for absent products and for a present but empty list, so tests that
// care about the difference check the optional as well.
std::vector<std::string> identifiers(const std::optional<std::vector<StoreProduct>>& products) {
    std::vector<std::string> ids;
    if (products)
        for (const auto& p : *products) ids.push_back(p.productIdentifier);
    return ids;
}

class StoreProductRequestTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        // The whole catalogue for these tests; any other identifier, such as bogus, is unknown to
        // the store.
        StoreDriver::setProducts({storeEntry("gold", "9.99"), storeEntry("silver", "4.99")});
    }
};

}  // namespace

TEST_F(StoreProductRequestTest, ClassicAnswersOnceOnTheMainQueueWithInvalidIdentifiers) {
    Inbox<Answer> inbox;
    auto request = StoreProductRequest::make({"silver", "gold", "bogus"}, recordInto(inbox));
    EXPECT_EQ(StoreDriver::productRequestCount(), 0u);  // built, not started
    request->start();
    auto got = inbox.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].onMain);
    const auto& response = got[0].response;
    // The response refers to its request weakly, so it has to be locked before it can be compared.
    EXPECT_EQ(response.request.lock(), request);
    EXPECT_EQ(identifiers(response.products), (std::vector<std::string>{"gold", "silver"}));
    EXPECT_EQ(response.invalidIds, std::vector<std::string>{"bogus"});
    EXPECT_FALSE(response.error);
    ASSERT_TRUE(request->cachedResponse());
    EXPECT_EQ(identifiers(request->cachedResponse()->products), identifiers(response.products));

    // Its store request is done: starting again asks nothing and answers nothing.
    request->start();
    // A second answer would arrive on the main queue, so running that queue dry is enough to show
    // there was none.
    drainMain();
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);
    EXPECT_EQ(inbox.items().size(), 1u);
}

// The store's error is wrapped as a systemError with its domain and code intact. A failure ends
// the request just as a success does, so trying again takes a new request object.
TEST_F(StoreProductRequestTest, ClassicFailureCarriesTheStoresErrorAndEndsTheRequest) {
    StoreDriver::setProductRequestError(platform::store::skError(platform::store::SKErrorCloudServiceRevoked));
    Inbox<Answer> inbox;
    auto request = StoreProductRequest::make({"gold"}, recordInto(inbox));
    request->start();
    auto got = inbox.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].onMain);
    ASSERT_TRUE(got[0].response.error);
    EXPECT_EQ(got[0].response.error->kind, StoreProductError::Case::systemError);
    EXPECT_EQ(got[0].response.error->error->domain, platform::store::kSKErrorDomain);
    EXPECT_EQ(got[0].response.error->error->code, platform::store::SKErrorCloudServiceRevoked);
    EXPECT_FALSE(got[0].response.products);

    request->start();
    drainMain();
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);
}

// Products the store does not know are simply missing from the answer: asking for gold and bogus
// gives gold, with no error and no list of invalid identifiers. A caller who wants to know what
// was missing has to compare with what it asked for.
TEST_F(StoreProductRequestTest, ModernAnswersInsideItsTask) {
    struct Case {
        const char* name;
        std::set<std::string> asked;
        std::optional<platform::foundation::Error> storeError;
        std::vector<std::string> products;
    };
    const Case cases[] = {
        {"known and unknown", {"gold", "bogus"}, std::nullopt, {"gold"}},
        {"none known", {"bogus"}, std::nullopt, {}},
        {"store fails", {"gold"}, platform::store::skError(platform::store::SKErrorUnknown), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, including none, so that an error from one case cannot carry over
        // into the next.
        StoreDriver::setProductRequestError(c.storeError);
        Inbox<Answer> inbox;
        auto request = Store2ProductRequest::make(c.asked, recordInto(inbox));
        request->start();
        auto got = inbox.waitFor(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].onMain);
        EXPECT_TRUE(got[0].onGlobal);
        const auto& response = got[0].response;
        EXPECT_EQ(response.request.lock(), request);
        EXPECT_FALSE(response.invalidIds);
        if (c.storeError) {
            ASSERT_TRUE(response.error);
            EXPECT_EQ(response.error->kind, StoreProductError::Case::systemError);
            EXPECT_EQ(response.error->error, c.storeError);
            EXPECT_FALSE(response.products);
        } else {
            EXPECT_FALSE(response.error);
            ASSERT_TRUE(response.products);  // present even when empty
            EXPECT_EQ(identifiers(response.products), c.products);
        }
    }
}

// Each request caches its response, and the response points back at the request. An owning pointer
// there would form a cycle that keeps both alive after the last outside reference is gone.
TEST_F(StoreProductRequestTest, FinishedRequestsAreReleasedDespiteTheirCachedResponse) {
    Inbox<Answer> inbox;
    std::shared_ptr<StoreProductRequesting> classic = StoreProductRequest::make({"gold"}, recordInto(inbox));
    std::shared_ptr<StoreProductRequesting> modern = Store2ProductRequest::make({"silver"}, recordInto(inbox));
    classic->start();
    modern->start();
    ASSERT_EQ(inbox.waitFor(2).size(), 2u);
    ASSERT_TRUE(classic->cachedResponse() && modern->cachedResponse());

    // The responses point back at their requests without owning them.
    std::weak_ptr<StoreProductRequesting> weakClassic = classic;
    std::weak_ptr<StoreProductRequesting> weakModern = modern;
    classic.reset();
    modern.reset();
    // Polled, because work that delivered the answer may still hold its request for a moment after
    // the inbox has been filled.
    EXPECT_TRUE(waitUntil([&] { return weakClassic.expired() && weakModern.expired(); }));
}
