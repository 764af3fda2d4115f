#pragma once
// Turns product fetches into as few store requests as possible: an identifier already asked of
// the store joins the request in flight, and a request that failed because the device is offline
// waits for the network to be reported reachable and is then made again. Completions run on the
// given queue (the revenue queue); an empty list fails at once on the caller's thread.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Main/Protocols/NetworkObserving.hpp"
#include "tresk/Revenue/ProductRequestContext.hpp"
#include "tresk/Revenue/StoreProductFetching.hpp"
#include "tresk/Revenue/StoreProductRequesting.hpp"

namespace tresk {

class StoreProductFetcher final : public StoreProductFetching, public std::enable_shared_from_this<StoreProductFetcher> {
public:
    /// Makes a request, built but not started, that answers through the given callback.
    using RequestBuilder =
        std::function<std::shared_ptr<StoreProductRequesting>(const std::set<std::string>&, StoreProductRequesting::Completion)>;

    /// Made and set up (its reachability observer registered).
    static std::shared_ptr<StoreProductFetcher> make(std::shared_ptr<DispatchQueueing> queue,
                                                     std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                     RequestBuilder requestBuilder);
    StoreProductFetcher(std::shared_ptr<DispatchQueueing> queue, std::shared_ptr<NetworkObserving> reachabilityMonitor,
                        RequestBuilder requestBuilder);

    /// Duplicates collapse. A completion runs once for every request in flight it is attached to,
    /// each time with that request's outcome alone.
    void fetch(const std::vector<std::string>& productIdentifiers, StoreProductsCompletion completion) override;

private:
    using IdentifierSet = std::set<std::string>;
    using Completions = std::vector<StoreProductsCompletion>;

    void setup();
    void fetch(const IdentifierSet& productIdentifiers, const Completions& completions);
    /// Attaches the completions to every request in flight that covers an identifier; returns the
    /// identifiers that none covers.
    IdentifierSet appendToExistingRequests(const IdentifierSet& productIdentifiers, const Completions& completions);
    void handleResult(const StoreProductsResponse& response);
    static bool shouldRepeatRequest(const StoreProductsResponse& response);
    void fetchAllPostponedRequests();
    /// Removes and returns the context of exactly this request, or none.
    std::shared_ptr<ProductRequestContext> removeRequest(const StoreProductRequesting& request);

    RequestBuilder requestBuilder_;
    Protected<std::map<IdentifierSet, std::shared_ptr<ProductRequestContext>>> requests_;
    Protected<std::map<IdentifierSet, Completions>> postponedRequests_;
    std::shared_ptr<NetworkObserving> reachabilityMonitor_;
    std::shared_ptr<DispatchQueueing> queue_;
};

}  // namespace tresk
