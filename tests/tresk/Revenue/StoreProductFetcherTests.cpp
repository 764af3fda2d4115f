/*
 * Drives a StoreProductFetcher against the scripted StoreDriver and a fake reachability source,
 * checking how calls share requests, wait for the network and get answered. The fixture gives the
 * fetcher a factory that builds a classic or a modern request and wraps its completion, so
 * responsesHandled ticks once the fetcher has dealt with a response. Callers' results travel
 * separately: recordAs turns them into Answer values in the answers inbox, noting whether they
 * came on the fetcher's queue. A test therefore waits on one of the inboxes first and then drains
 * the queue before it claims that nothing more arrived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/URLError.hpp"
#include "platform/store/SKError.hpp"
#include "platform/store/StoreDriver.hpp"
#include "support/Inbox.hpp"
#include "support/PlatformFixture.hpp"
#include "support/StoreEntries.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"
#include "tresk/Revenue/StoreKit/StoreProductRequest.hpp"
#include "tresk/Revenue/StoreKit2/Store2ProductRequest.hpp"
#include "tresk/Revenue/StoreProductFetcher.hpp"

using namespace tresk;
using ovtest::Inbox;
using ovtest::storeEntry;
using platform::dispatch::DispatchQueue;
using platform::foundation::Error;
using platform::store::StoreDriver;
namespace rf = platform::network::reachability;

namespace {

// One result as one caller saw it. Either products or error is set, so a success with an empty
// list still differs from a failure.
struct Answer {
    std::string caller;
    std::optional<std::vector<std::string>> products;  // none: failed
    std::optional<StoreProductError> error;
    bool onQueue = false;
};

// Keeps the main queue busy until released, so classic responses wait there.
class MainGate {
public:
    // The block takes its own copy of the shared future, so it can still be waiting on the main
    // queue while the gate itself is being destroyed.
    MainGate() {
        DispatchQueue::main()->async([opened = opened_] { opened.wait(); });
    }
    ~MainGate() { release(); }
    void release() {
        // A promise can be fulfilled once and throws on a second set_value. This check lets a test
        // release early and still leave the destructor to run.
        if (released_) return;
        released_ = true;
        open_.set_value();
    }

private:
    std::promise<void> open_;
    // Must stay declared after open_, because its initializer takes the future from that promise
    // and members are built in declaration order.
    std::shared_future<void> opened_ = open_.get_future().share();
    bool released_ = false;
};

class StoreProductFetcherTest : public ovtest::PlatformFixture {
protected:
    // The source gets its flags and is installed before the monitor is fetched on the main thread,
    // and the main queue is drained last. Each test thus begins with the unreachable status
    // already delivered, and a later setFlags is a real change.
    void SetUp() override {
        PlatformFixture::SetUp();
        StoreDriver::setProducts({storeEntry("gold", "9.99"), storeEntry("silver", "4.99")});
        reachability->setFlags(0);
        platform::network::ReachabilitySource::install(reachability);
        onMain([&] { monitor = NetworkStatusMonitor::shared(); });
        drainMain();  // the first status, unreachable
    }
    // The callbacks hold a raw pointer to this fixture. Dropping the fetcher and then draining its
    // queue lets answers already queued there finish while the inboxes still exist.
    void TearDown() override {
        fetcher.reset();
        drain(queue);
        PlatformFixture::TearDown();
    }

    // Replaces the fixture's fetcher. The factory lambda runs whenever the fetcher needs a new
    // request, so the size of built tells how many requests were made since it was last cleared.
    std::shared_ptr<StoreProductFetcher> makeFetcher(bool modern = false) {
        fetcher = StoreProductFetcher::make(std::make_shared<Dispatcher>(queue), monitor,
                                            [this, modern](const std::set<std::string>& ids, StoreProductRequesting::Completion completion) {
                                                // Tells the test once the fetcher has handled the response.
                                                auto handled = [this, completion](const StoreProductsResponse& response) {
                                                    // The fetcher's own completion runs before the tick.
                                                    // A tick proves that the response was processed, but
                                                    // not that callers were answered, since answers go
                                                    // through the queue; hence the drain(queue) that
                                                    // tests add after waiting.
                                                    completion(response);
                                                    responsesHandled.put(1);
                                                };
                                                std::shared_ptr<StoreProductRequesting> request;
                                                if (modern)
                                                    request = Store2ProductRequest::make(ids, handled);
                                                else
                                                    request = StoreProductRequest::make(ids, handled);
                                                // Kept as a weak pointer so that the list does not
                                                // prolong the request's life; the release test
                                                // relies on seeing it expire.
                                                built.push_back(request);
                                                return request;
                                            });
        return fetcher;
    }

    // Makes a completion labelled with the caller's name. The queue check has to happen inside the
    // callback, because the test thread that later reads the answer can no longer tell where it
    // ran.
    StoreProductsCompletion recordAs(std::string caller) {
        return [this, caller](const StoreProductsResult& result) {
            Answer answer{caller, std::nullopt, std::nullopt, queue->isCurrent()};
            if (result) {
                // Creates the list before filling it, so that a success without products is
                // recorded as an empty list and not as none.
                answer.products.emplace();
                for (const auto& p : result.value()) answer.products->push_back(p.productIdentifier);
            } else {
                answer.error = result.error();
            }
            answers.put(answer);
        };
    }

    // Draining the main queue lets the status change reach its listeners before the test goes on.
    // What they then put on the fetcher's queue still needs its own drain.
    void setFlags(platform::network::ReachabilityFlags flags) {
        reachability->setFlags(flags);
        drainMain();
    }

    std::shared_ptr<platform::network::FakeReachabilitySource> reachability = std::make_shared<platform::network::FakeReachabilitySource>();
    std::shared_ptr<NetworkStatusMonitor> monitor;
    platform::dispatch::QueueRef queue = DispatchQueue::make("revenue.test");
    std::shared_ptr<StoreProductFetcher> fetcher;
    std::vector<std::weak_ptr<StoreProductRequesting>> built;  // touched on the fetching thread only
    Inbox<Answer> answers;
    Inbox<int> responsesHandled;
};

// Joins the products from every answer one caller got and sorts them, so the order in which
// requests finish does not matter. Duplicates are kept: a product delivered twice to a caller
// makes the comparison fail.
std::vector<std::string> productsOf(const std::vector<Answer>& answers, const std::string& caller) {
    std::vector<std::string> out;
    for (const auto& a : answers)
        if (a.caller == caller && a.products) out.insert(out.end(), a.products->begin(), a.products->end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST_F(StoreProductFetcherTest, IdentifiersInFlightJoinTheirRequest) {
    makeFetcher();
    {
        MainGate gate;  // no response is handled until every call has been made
        fetcher->fetch({"gold"}, recordAs("a"));
        fetcher->fetch({"gold", "gold"}, recordAs("b"));          // joins {gold}
        fetcher->fetch({"gold", "silver"}, recordAs("c"));        // joins {gold}, asks for {silver}
        fetcher->fetch({"silver", "gold"}, recordAs("d"));        // joins both
        // Counted while the gate is still closed: four calls led to two requests, {gold} from the
        // first and {silver} from the third.
        EXPECT_EQ(StoreDriver::productRequestCount(), 2u);
    }
    // Six answers: one each for a and b, which wait on {gold} alone, and two each for c and d,
    // which wait on {gold} and {silver}.
    auto got = answers.waitFor(6);
    ASSERT_EQ(got.size(), 6u);
    for (const auto& a : got) {
        EXPECT_TRUE(a.onQueue) << a.caller;
        EXPECT_TRUE(a.products) << a.caller;
    }
    // One answer per request a caller is attached to, each with that request's products alone.
    EXPECT_EQ(productsOf(got, "a"), std::vector<std::string>{"gold"});
    EXPECT_EQ(productsOf(got, "b"), std::vector<std::string>{"gold"});
    EXPECT_EQ(productsOf(got, "c"), (std::vector<std::string>{"gold", "silver"}));
    EXPECT_EQ(productsOf(got, "d"), (std::vector<std::string>{"gold", "silver"}));
    // A seventh answer would have to come through this queue, so the counts are read again after
    // it has run dry.
    drain(queue);
    EXPECT_EQ(answers.items().size(), 6u);
    EXPECT_EQ(StoreDriver::productRequestCount(), 2u);
}

TEST_F(StoreProductFetcherTest, OfflineFailureIsFetchedAgainOnceWhenTheNetworkReturns) {
    makeFetcher();
    StoreDriver::setOffline(true);
    fetcher->fetch({"gold"}, recordAs("a"));
    // No answer is expected here, so the test waits for the handled response instead; without
    // that, an empty inbox could just mean the response was still on its way.
    ASSERT_EQ(responsesHandled.waitFor(1).size(), 1u);
    drain(queue);
    EXPECT_TRUE(answers.items().empty());  // parked, not failed

    StoreDriver::setOffline(false);
    setFlags(rf::kConnectionRequired);  // still not reachable: nothing happens
    drain(queue);
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);

    // The first reachable status sends the parked fetch out again, taking the request count from 1
    // to 2, and the original caller gets the products as if nothing had failed.
    setFlags(rf::kReachable);
    auto got = answers.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].onQueue);
    EXPECT_EQ(got[0].products, std::vector<std::string>{"gold"});
    EXPECT_EQ(StoreDriver::productRequestCount(), 2u);

    setFlags(rf::kReachable | rf::kIsWWAN);  // reachable again: nothing left to repeat
    drain(queue);
    EXPECT_EQ(StoreDriver::productRequestCount(), 2u);
    EXPECT_EQ(answers.items().size(), 1u);
}

// One fetcher serves all the cases and the network stays unreachable throughout, so parked fetches
// remain parked. The handled count climbs from 1 to 5, while answers stay at 0 for the first three
// cases and then reach 1 and 2.
TEST_F(StoreProductFetcherTest, OnlyConnectionFailuresWaitForTheNetwork) {
    struct Case {
        const char* name;
        Error error;
        bool waits;
    };
    const Case cases[] = {
        {"not connected", Error::make(platform::foundation::kURLErrorDomain, platform::network::NSURLErrorNotConnectedToInternet, "offline"), true},
        {"connection lost", Error::make(platform::foundation::kURLErrorDomain, platform::network::NSURLErrorNetworkConnectionLost, "lost"), true},
        {"same code in another domain", Error::make("SomeOtherDomain", -1009, "odd"), true},
        {"timed out", Error::make(platform::foundation::kURLErrorDomain, platform::network::NSURLErrorTimedOut, "slow"), false},
        {"store error", platform::store::skError(platform::store::SKErrorCloudServiceNetworkConnectionFailed), false},
    };
    makeFetcher();
    std::size_t handled = 0;
    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreDriver::setProductRequestError(c.error);
        fetcher->fetch({"gold"}, recordAs(c.name));
        // Every case asks for the same identifier, so the previous response must be handled before
        // the next fetch; otherwise that fetch would join the request in flight and not see its
        // own error.
        ASSERT_EQ(responsesHandled.waitFor(++handled).size(), handled);
        drain(queue);
        auto got = answers.items();
        if (c.waits) {
            EXPECT_EQ(got.size(), answered);
            continue;
        }
        ASSERT_EQ(got.size(), ++answered);
        ASSERT_TRUE(got.back().error);
        EXPECT_EQ(got.back().error->kind, StoreProductError::Case::systemError);
        EXPECT_EQ(got.back().error->error, c.error);
    }
}

// Postponed fetches are kept per set of identifiers, one for each set. When the second {gold} is
// parked the first is discarded, and its caller is not told.
TEST_F(StoreProductFetcherTest, LaterPostponementOfTheSameSetReplacesTheEarlierOne) {
    makeFetcher();
    StoreDriver::setOffline(true);
    fetcher->fetch({"gold"}, recordAs("first"));
    ASSERT_EQ(responsesHandled.waitFor(1).size(), 1u);
    fetcher->fetch({"gold"}, recordAs("second"));
    ASSERT_EQ(responsesHandled.waitFor(2).size(), 2u);
    StoreDriver::setOffline(false);
    setFlags(rf::kReachable);
    auto got = answers.waitFor(1);
    // Waiting returns at the first answer. The drain and the second read would reveal a late
    // answer to the replaced caller.
    drain(queue);
    got = answers.items();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].caller, "second");
}

TEST_F(StoreProductFetcherTest, EmptyAndFruitlessFetches) {
    makeFetcher();
    std::vector<StoreProductsResult> immediate;
    // Capturing a local vector without a lock works because an empty list is refused inside the
    // call itself, not on the fetcher's queue.
    fetcher->fetch({}, [&](const StoreProductsResult& r) { immediate.push_back(r); });
    ASSERT_EQ(immediate.size(), 1u);  // before the call returned, on this thread
    EXPECT_EQ(immediate[0].error(), StoreProductError::of(StoreProductError::Case::invalidParams));
    EXPECT_EQ(StoreDriver::productRequestCount(), 0u);

    // Every identifier invalid: no error from the store, and still a failure.
    fetcher->fetch({"bogus"}, recordAs("bogus"));
    auto got = answers.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].onQueue);
    EXPECT_EQ(got[0].error, StoreProductError::of(StoreProductError::Case::unknown));
}

TEST_F(StoreProductFetcherTest, HandledRequestsAreReleasedWithEitherStore) {
    std::size_t answered = 0;
    for (bool modern : {false, true}) {
        SCOPED_TRACE(modern ? "modern" : "classic");
        // Entries from the previous round are removed so that built[0] is the request of this
        // round's fetcher. The answers inbox is not emptied, which is why answered keeps counting
        // from 1 to 2.
        built.clear();
        makeFetcher(modern);
        fetcher->fetch({"gold"}, recordAs("a"));
        ASSERT_EQ(answers.waitFor(++answered).size(), answered);
        EXPECT_TRUE(answers.items().back().products);
        ASSERT_EQ(built.size(), 1u);
        // Polled, because the answer can reach the test before the last owner of the request has
        // let go of it.
        EXPECT_TRUE(waitUntil([&] { return built[0].expired(); }));
    }
}

TEST_F(StoreProductFetcherTest, ResponsesAfterTheFetcherIsGoneAreDropped) {
    makeFetcher();
    {
        MainGate gate;
        fetcher->fetch({"gold"}, recordAs("a"));
        // The gate holds the response back until this has run, so the response is certain to find
        // its fetcher gone.
        fetcher.reset();
    }
    // Main first, then the fetcher's queue: the response is handled on main, and an answer could
    // be queued only from there.
    drainMain();
    drain(queue);
    EXPECT_TRUE(answers.items().empty());
}
