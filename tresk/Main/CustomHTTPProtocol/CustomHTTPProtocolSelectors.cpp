#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolSelectors.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/network/URLCredential.hpp"
#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolLoad.hpp"

namespace tresk {

namespace {

using platform::network::URLAuthenticationChallengeRef;
using platform::network::URLRequest;
using platform::objc::NSObject;
using ObjectRef = std::shared_ptr<NSObject>;

constexpr const char* kCanAuthenticate = "customHTTPProtocol:canAuthenticateAgainstProtectionSpace:";
constexpr const char* kDidReceive = "customHTTPProtocol:didReceiveAuthenticationChallenge:";
constexpr const char* kDidCancel = "customHTTPProtocol:didCancelAuthenticationChallenge:";
constexpr const char* kLog = "customHTTPProtocol:logWithString:";
constexpr const char* kMap = "mapCustomRequestWithRequest:";

/// A delegate set through the runtime: each member is sent on when the object responds to it.
class RuntimeDelegate final : public CustomHTTPProtocolDelegate {
public:
    explicit RuntimeDelegate(ObjectRef object) : object_(std::move(object)) {}
    const ObjectRef& object() const { return object_; }

    bool customHTTPProtocolCanAuthenticateAgainstProtectionSpace(
        CustomHTTPProtocol& protocol, const platform::network::URLProtectionSpace& space) override {
        if (!object_->respondsToSelector(kCanAuthenticate)) return false;
        return platform::objc::send<bool, ObjectRef, platform::network::URLProtectionSpace>(
            object_.get(), kCanAuthenticate, CustomHTTPProtocolSelectors::bridge(protocol), space);
    }
    bool customHTTPProtocolDidReceiveAuthenticationChallenge(CustomHTTPProtocol& protocol,
                                                             const URLAuthenticationChallengeRef& challenge) override {
        if (!object_->respondsToSelector(kDidReceive)) return false;
        platform::objc::send<void, ObjectRef, URLAuthenticationChallengeRef>(
            object_.get(), kDidReceive, CustomHTTPProtocolSelectors::bridge(protocol), challenge);
        return true;
    }
    void customHTTPProtocolDidCancelAuthenticationChallenge(CustomHTTPProtocol& protocol,
                                                            const URLAuthenticationChallengeRef& challenge) override {
        if (!object_->respondsToSelector(kDidCancel)) return;
        platform::objc::send<void, ObjectRef, URLAuthenticationChallengeRef>(
            object_.get(), kDidCancel, CustomHTTPProtocolSelectors::bridge(protocol), challenge);
    }
    void customHTTPProtocolLogWithString(CustomHTTPProtocol* protocol, const std::string& line) override {
        if (!object_->respondsToSelector(kLog)) return;
        platform::objc::send<void, ObjectRef, std::string>(
            object_.get(), kLog, protocol ? CustomHTTPProtocolSelectors::bridge(*protocol) : nullptr, line);
    }

private:
    ObjectRef object_;
};

/// A mapper set through the runtime; an object that does not respond leaves requests as they are.
class RuntimeMapper final : public CustomProtocolURLMapping {
public:
    explicit RuntimeMapper(ObjectRef object) : object_(std::move(object)) {}
    const ObjectRef& object() const { return object_; }

    URLRequest mapCustomRequest(URLRequest request) override {
        if (!object_->respondsToSelector(kMap)) return request;
        return platform::objc::send<URLRequest, URLRequest>(object_.get(), kMap, std::move(request));
    }

private:
    ObjectRef object_;
};

platform::objc::Class* loadClass() {
    using Load = CustomHTTPProtocol;
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "CustomHTTPProtocolLoad", NSObject::classObject(),
        {platform::objc::bridgedMethod<Load, void, URLAuthenticationChallengeRef, std::optional<platform::network::URLCredential>>(
             "resolveAuthenticationChallenge:withCredential:",
             [](Load& load, URLAuthenticationChallengeRef challenge, std::optional<platform::network::URLCredential> credential) {
                 load.resolveAuthenticationChallenge(challenge, std::move(credential));
             }),
         platform::objc::bridgedMethod<Load, URLAuthenticationChallengeRef>("pendingChallenge",
                                                                            [](Load& load) { return load.pendingChallenge(); }),
         platform::objc::bridgedMethod<Load, std::shared_ptr<platform::network::URLSessionTask>>(
             "task", [](Load& load) { return load.task(); })});
    return cls;
}

}  // namespace

platform::objc::Class* CustomHTTPProtocolSelectors::runtimeClass() {
    using platform::objc::classMethod;
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "CustomHTTPProtocol", NSObject::classObject(),
        {classMethod<void>("start", [] { CustomHTTPProtocol::start(); }),
         classMethod<void, URLRequest, std::int64_t>(
             "cacheRequestDidFinish:responseSize:",
             [](URLRequest request, std::int64_t size) { CustomHTTPProtocol::cacheRequestDidFinish(request, size); }),
         classMethod<ObjectRef>("delegate",
                                [] {
                                    auto runtime = std::dynamic_pointer_cast<RuntimeDelegate>(CustomHTTPProtocol::delegate());
                                    return runtime ? runtime->object() : nullptr;
                                }),
         classMethod<void, ObjectRef>("setDelegate:",
                                      [](ObjectRef object) {
                                          CustomHTTPProtocol::setDelegate(
                                              object ? std::make_shared<RuntimeDelegate>(std::move(object)) : nullptr);
                                      }),
         classMethod<ObjectRef>("requestCustomMapper",
                                [] {
                                    auto runtime = std::dynamic_pointer_cast<RuntimeMapper>(CustomHTTPProtocol::requestCustomMapper());
                                    return runtime ? runtime->object() : nullptr;
                                }),
         classMethod<void, ObjectRef>("setRequestCustomMapper:", [](ObjectRef object) {
             CustomHTTPProtocol::setRequestCustomMapper(object ? std::make_shared<RuntimeMapper>(std::move(object)) : nullptr);
         })});
    return cls;
}

platform::objc::id CustomHTTPProtocolSelectors::receiver() {
    // Class objects live for the process; so does the one object messages to the class go to.
    static NSObject* object = new NSObject(runtimeClass());
    return object;
}

std::shared_ptr<NSObject> CustomHTTPProtocolSelectors::bridge(CustomHTTPProtocol& protocol) {
    // Holds the load, so a delegate that answers later keeps it until then. While the load is
    // being made or destroyed (its "init" and "dealloc" lines) there is none to hold.
    auto* load = dynamic_cast<CustomHTTPProtocolLoad*>(&protocol);
    std::shared_ptr<CustomHTTPProtocol> held = load ? load->weak_from_this().lock() : nullptr;
    if (!held) return nullptr;
    return std::make_shared<platform::objc::BridgedObject<CustomHTTPProtocol>>(loadClass(), std::move(held));
}

namespace {
// Registered when the library is loaded, so the classes are there before any library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = CustomHTTPProtocolSelectors::runtimeClass();
[[maybe_unused]] platform::objc::Class* const loadRegisteredAtLoad = loadClass();
}  // namespace

}  // namespace tresk
