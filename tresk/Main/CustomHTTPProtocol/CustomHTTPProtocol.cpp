// The class side of request interception: registration, the delegate and the mapper behind
// one lock, the log, and the single hand-off of reports. One load is CustomHTTPProtocolLoad.cpp.
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocol.hpp"

#include <cctype>

#include "platform/network/URLSession.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolLoad.hpp"
#include "tresk/Main/HttpReporter/QNSURLSessionDemux.hpp"
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"
#include "tresk/Main/HttpReporter/RequestReport.hpp"

namespace tresk {

using platform::dispatch::DispatchQueue;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::network::URLRequest;

namespace {

// Stateless adapter between the loading system and CustomHTTPProtocolLoad: it forwards the accept
// decision and the creation of a load, so one shared const instance is enough.
class ProtocolClass final : public platform::network::URLProtocolClass {
public:
    bool canInitWithRequest(const URLRequest& request) const override { return CustomHTTPProtocolLoad::canInitWithRequest(request); }
    std::shared_ptr<platform::network::URLProtocol> makeProtocol(
        URLRequest request, std::shared_ptr<platform::network::URLProtocolClient> client) const override {
        return std::make_shared<CustomHTTPProtocolLoad>(std::move(request), std::move(client));
    }
};

struct ClassState {
    std::mutex lock;  // guards delegate and mapper
    std::shared_ptr<CustomHTTPProtocolDelegate> delegate;
    std::shared_ptr<CustomProtocolURLMapping> mapper;
};

// Never destroyed: loads on other threads may still reach it while the process exits.
ClassState& classState() {
    static auto* state = new ClassState;
    return *state;
}

// Puts the class back to no delegate and no mapper. Locals are destroyed in reverse order, so the
// guard unlocks first; a destructor of the host's object that calls delegate() would otherwise
// block on a mutex its own thread holds.
const platform::testing::ResetHook resetClassState([] {
    std::shared_ptr<CustomHTTPProtocolDelegate> delegate;  // released after the unlock
    std::shared_ptr<CustomProtocolURLMapping> mapper;
    std::lock_guard guard(classState().lock);
    delegate = std::move(classState().delegate);
    mapper = std::move(classState().mapper);
});

}  // namespace

// --- The class side ---------------------------------------------------------------------------

platform::network::URLProtocolClassRef CustomHTTPProtocolLoad::protocolClass() {
    // One reference for the whole process, so start() and the private session of sharedDemux()
    // name the same class object.
    static const auto* cls = new platform::network::URLProtocolClassRef(std::make_shared<const ProtocolClass>());
    return *cls;
}

void CustomHTTPProtocol::start() {
    platform::network::URLProtocolRegistry::registerClass(CustomHTTPProtocolLoad::protocolClass());
}

// The checks run in order and the first that applies decides. The flag that startLoading sets
// comes before the scheme, so the library's own re-issued request is declined although it is HTTP.
// Schemes are compared in lower case: "HTTPS" is accepted, "ftp" is a mismatch.
bool CustomHTTPProtocolLoad::canInitWithRequest(const URLRequest& request) {
    if (!request.url()) {
        log(nullptr, [] { return std::string("decline request (malformed)"); });
        return false;
    }
    const auto& url = *request.url();
    if (propertyForKey(kRecursiveFlagKey, request)) {
        log(nullptr, [&] { return "decline request " + url.absoluteString() + " (recursive)"; });
        return false;
    }
    if (url.scheme().empty()) {
        log(nullptr, [&] { return "decline request " + url.absoluteString() + " (no scheme)"; });
        return false;
    }
    std::string scheme = url.scheme();
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https") {
        log(nullptr, [&] { return "accept request " + url.absoluteString(); });
        return true;
    }
    log(nullptr, [&] { return "decline request " + url.absoluteString() + " (scheme mismatch)"; });
    return false;
}

void CustomHTTPProtocol::cacheRequestDidFinish(const URLRequest& request, std::int64_t responseSize) {
    CustomHTTPProtocolLoad::reportWithData(Dictionary{
        {RequestReport::kRequest, RequestReport::wrapRequest(request)},
        {"local_cache", Value("1")},
        {"response_size", Value::integer(responseSize)},
    });
}

// The copy made under the lock keeps the delegate alive for the caller, even when setDelegate
// replaces it a moment later.
std::shared_ptr<CustomHTTPProtocolDelegate> CustomHTTPProtocol::delegate() {
    std::lock_guard guard(classState().lock);
    return classState().delegate;
}

void CustomHTTPProtocol::setDelegate(std::shared_ptr<CustomHTTPProtocolDelegate> delegate) {
    std::shared_ptr<CustomHTTPProtocolDelegate> previous;  // released after the unlock
    std::lock_guard guard(classState().lock);
    previous = std::exchange(classState().delegate, std::move(delegate));
}

std::shared_ptr<CustomProtocolURLMapping> CustomHTTPProtocol::requestCustomMapper() {
    std::lock_guard guard(classState().lock);
    return classState().mapper;
}

void CustomHTTPProtocol::setRequestCustomMapper(std::shared_ptr<CustomProtocolURLMapping> mapper) {
    std::lock_guard guard(classState().lock);
    classState().mapper = std::move(mapper);
}

// Test and creation share one lock, so of two racing callers only one installs a mapper. `make`
// therefore runs with the lock held and must not call the delegate or mapper accessors, nor log,
// since the mutex is not recursive. A null result leaves the mapper unset and returns false.
bool CustomHTTPProtocolLoad::setRequestCustomMapperIfUnset(const std::function<std::shared_ptr<CustomProtocolURLMapping>()>& make) {
    std::lock_guard guard(classState().lock);
    if (classState().mapper) return false;
    classState().mapper = make();
    return classState().mapper != nullptr;
}

std::shared_ptr<QNSURLSessionDemux> CustomHTTPProtocolLoad::sharedDemux() {
    // Built at the first load and shared by all later ones. The private session lists this same
    // class, so its requests come back to canInitWithRequest, where the recursion flag stops them
    // from being intercepted again.
    static const auto* demux = [] {
        auto configuration = platform::network::URLSessionConfiguration::defaultConfiguration();
        configuration.protocolClasses = {protocolClass()};
        return new std::shared_ptr<QNSURLSessionDemux>(QNSURLSessionDemux::make(std::move(configuration)));
    }();
    return *demux;
}

// The text is built only when a delegate is set, so `line` must have no side effects the caller
// relies on. delegate() has released the lock by the time the host is called.
void CustomHTTPProtocolLoad::log(CustomHTTPProtocolLoad* protocol, const std::function<std::string()>& line) {
    auto current = delegate();
    if (current) current->customHTTPProtocolLogWithString(protocol, line());
}

// Intercepted loads and cacheRequestDidFinish both end here. A report queued before the block is
// replaced goes to the new block, and is dropped when none is set by then.
void CustomHTTPProtocolLoad::reportWithData(Dictionary report) {
    DispatchQueue::main()->async([report = std::move(report)] {
        // Read at delivery, and called outside the listener's lock.
        if (auto block = ReporterRequestCompletionListener::shared()->completionBlock()) block(report);
    });
}

}  // namespace tresk
