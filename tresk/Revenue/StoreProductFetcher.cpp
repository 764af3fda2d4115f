#include "tresk/Revenue/StoreProductFetcher.hpp"

#include "platform/network/URLError.hpp"

namespace tresk {

std::shared_ptr<StoreProductFetcher> StoreProductFetcher::make(std::shared_ptr<DispatchQueueing> queue,
                                                               std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                               RequestBuilder requestBuilder) {
    auto fetcher = std::make_shared<StoreProductFetcher>(std::move(queue), std::move(reachabilityMonitor), std::move(requestBuilder));
    fetcher->setup();
    return fetcher;
}

StoreProductFetcher::StoreProductFetcher(std::shared_ptr<DispatchQueueing> queue, std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                         RequestBuilder requestBuilder)
    : requestBuilder_(std::move(requestBuilder)), reachabilityMonitor_(std::move(reachabilityMonitor)), queue_(std::move(queue)) {}

void StoreProductFetcher::setup() {
    if (!reachabilityMonitor_) return;
    std::weak_ptr<StoreProductFetcher> weak = weak_from_this();
    reachabilityMonitor_->addObserver([weak](NetworkStatus status) {
        auto self = weak.lock();
        if (!self) return NetworkObserverAction::cancel;
        if (status == NetworkStatus::reachableViaEthernetOrWiFi || status == NetworkStatus::reachableViaCellular)
            self->fetchAllPostponedRequests();
        return NetworkObserverAction::proceed;
    });
}

void StoreProductFetcher::fetch(const std::vector<std::string>& productIdentifiers, StoreProductsCompletion completion) {
    fetch(IdentifierSet(productIdentifiers.begin(), productIdentifiers.end()), Completions{std::move(completion)});
}

void StoreProductFetcher::fetch(const IdentifierSet& productIdentifiers, const Completions& completions) {
    if (productIdentifiers.empty()) {
        const StoreProductsResult failure = StoreProductError::of(StoreProductError::Case::invalidParams);
        for (const auto& completion : completions)
            if (completion) completion(failure);
        return;
    }
    IdentifierSet missing = appendToExistingRequests(productIdentifiers, completions);
    if (missing.empty()) return;

    std::weak_ptr<StoreProductFetcher> weak = weak_from_this();
    auto request = requestBuilder_(missing, [weak](const StoreProductsResponse& response) {
        if (auto self = weak.lock()) self->handleResult(response);
    });
    auto context = std::make_shared<ProductRequestContext>(request, completions);
    if (!request) {
        context->invokeAllCallbacks(StoreProductError::of(StoreProductError::Case::unknown), *queue_);
        return;
    }
    // Two callers can miss each other's request for the same set between joining and storing;
    // the later one then joins the stored request rather than replacing it, so no caller is lost.
    bool joined = requests_.write([&](auto& table) {
        auto [it, inserted] = table.try_emplace(missing, context);
        if (!inserted) it->second->appendCallbacks(completions);
        return !inserted;
    });
    if (!joined) request->start();
}

StoreProductFetcher::IdentifierSet StoreProductFetcher::appendToExistingRequests(const IdentifierSet& productIdentifiers,
                                                                                 const Completions& completions) {
    IdentifierSet missing;
    for (const auto& identifier : productIdentifiers) {
        // Looking the related requests up and attaching to them is one hold of the table's lock,
        // so a request cannot be handled between the two and leave the caller unanswered.
        bool attached = requests_.write([&](auto& table) {
            bool any = false;
            for (auto& [ids, context] : table) {
                if (!ids.contains(identifier)) continue;
                context->appendCallbacks(completions);
                any = true;
            }
            return any;
        });
        if (!attached) missing.insert(identifier);
    }
    return missing;
}

void StoreProductFetcher::handleResult(const StoreProductsResponse& response) {
    auto request = response.request.lock();
    if (!request) return;
    // Removed before its callbacks are read: nothing can attach to it afterwards.
    auto context = removeRequest(*request);
    if (!context) return;

    if (response.error) {
        if (shouldRepeatRequest(response)) {
            // Waits for the network. A later postponement of the same exact set replaces this
            // entry, and the callers waiting here are then not called again.
            auto callbacks = context->callbacks();
            postponedRequests_.write([&](auto& table) { table[request->productIds()] = std::move(callbacks); });
            return;
        }
        context->invokeAllCallbacks(*response.error, *queue_);
        return;
    }
    if (response.products && !response.products->empty()) {
        context->invokeAllCallbacks(*response.products, *queue_);
        return;
    }
    // Invalid identifiers are not passed on: a request that found nothing failed.
    context->invokeAllCallbacks(StoreProductError::of(StoreProductError::Case::unknown), *queue_);
}

bool StoreProductFetcher::shouldRepeatRequest(const StoreProductsResponse& response) {
    if (!response.error || !response.error->error) return false;
    const auto kind = response.error->kind;
    // A system error counts by its code whatever its domain.
    if (kind != StoreProductError::Case::networkError && kind != StoreProductError::Case::systemError) return false;
    const long code = response.error->error->code;
    return code == platform::network::NSURLErrorNotConnectedToInternet || code == platform::network::NSURLErrorNetworkConnectionLost;
}

void StoreProductFetcher::fetchAllPostponedRequests() {
    auto taken = postponedRequests_.write([](auto& table) { return std::exchange(table, {}); });
    for (auto& [ids, completions] : taken) {
        // Through joining again, so a request started meanwhile is not asked twice.
        queue_->async([self = shared_from_this(), ids = ids, completions = std::move(completions)] { self->fetch(ids, completions); });
    }
}

std::shared_ptr<ProductRequestContext> StoreProductFetcher::removeRequest(const StoreProductRequesting& request) {
    return requests_.write([&](auto& table) -> std::shared_ptr<ProductRequestContext> {
        auto it = table.find(request.productIds());
        if (it == table.end() || it->second->request().get() != &request) return nullptr;
        auto context = std::move(it->second);
        table.erase(it);
        return context;
    });
}

}  // namespace tresk
