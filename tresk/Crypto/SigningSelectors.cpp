/*
 * Makes the signing classes reachable from the object runtime: each class gets a list of method
 * descriptions, and one table defines all the classes on first use. A class-level initialiser
 * builds the C++ object and wraps it in a BridgedObject typed by its interface; later instance
 * messages reach the object through that interface. Wrapping looks the class up in the same table,
 * so an initialiser can run only after the table is complete. A constant at the end of the file
 * forces that build at load.
 */
#include "tresk/Crypto/SigningSelectors.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/Crypto/HMACEncryptor.hpp"
#include "tresk/Crypto/HTTPDigitalSigner.hpp"
#include "tresk/Crypto/PhasedEncryptionKey.hpp"
#include "tresk/Crypto/TreskEncryptionKey.hpp"

namespace tresk {
namespace {

using platform::network::URLRequest;
using platform::objc::BridgedObject;
using platform::objc::bridgedMethod;
using platform::objc::Class;
using platform::objc::classMethod;
using platform::objc::id;
using platform::objc::MethodDescription;
using platform::objc::NSObject;
using ObjectRef = std::shared_ptr<NSObject>;
using AppNameProvider = std::function<std::string()>;

// Each object stands for the interface its class implements, so the methods of that interface
// serve every class behind it.
template <class Interface>
ObjectRef bridged(const char* className, std::shared_ptr<Interface> target) {
    if (!target) return nullptr;
    // The name must match one passed to define() in classes(); any other spelling compiles but
    // hands the wrapper a null class.
    return std::make_shared<BridgedObject<Interface>>(SigningSelectors::runtimeClass(className), std::move(target));
}

// Bound to the interface rather than a concrete key, so the same pair serves both key classes;
// each then appends its own initialiser.
std::vector<MethodDescription> keyMethods() {
    return {
        bridgedMethod<EncryptionKey, std::string>("encryptionKey", [](EncryptionKey& key) { return key.encryptionKey(); }),
        bridgedMethod<EncryptionKey, std::optional<std::string>>("publicId", [](EncryptionKey& key) { return key.publicId(); }),
    };
}

std::vector<MethodDescription> builderMethods() {
    return {
        classMethod<ObjectRef>("init", [] {
            // The interface is spelled out because deduction from the argument would give
            // BridgedObject<DigitalSignatureBuilder>, a different type from the
            // RequestTransforming one that "transformRequest:" is declared for.
            return bridged<RequestTransforming>("DigitalSignatureBuilder", std::make_shared<DigitalSignatureBuilder>());
        }),
        classMethod<ObjectRef, std::string, AppNameProvider>(
            "initWithSecretKey:appNamePrivider:", [](std::string key, AppNameProvider appName) {
                return bridged<RequestTransforming>("DigitalSignatureBuilder",
                                                    std::make_shared<DigitalSignatureBuilder>(std::move(key), std::move(appName)));
            }),
        bridgedMethod<RequestTransforming, URLRequest, URLRequest>(
            "transformRequest:", [](RequestTransforming& builder, URLRequest request) { return builder.transformRequest(request); }),
    };
}

std::vector<MethodDescription> signerMethods() {
    return {
        classMethod<ObjectRef, id, HTTPDigitalSigner::KeyProvider, AppNameProvider>(
            "initWithEncryptor:encryptionKeyProvider:appNameProvider:",
            [](id encryptor, HTTPDigitalSigner::KeyProvider keys, AppNameProvider appName) -> ObjectRef {
                auto target = BridgedObject<Encryptor>::targetOf(encryptor);
                // The signer calls its encryptor without a null check, so no signer may be made
                // without one. An empty key provider needs no check here: the signer answers it
                // with an error.
                if (!target) return nullptr;
                return bridged<DigitalSigning>("HTTPDigitalSigner", std::make_shared<HTTPDigitalSigner>(
                                                                        std::move(target), std::move(keys), std::move(appName)));
            }),
        // A result does not cross the runtime: the signed request, or none when it cannot be signed.
        bridgedMethod<DigitalSigning, std::optional<URLRequest>, URLRequest, double>(
            "addDigitalSignatureTo:timestamp:",
            [](DigitalSigning& signer, URLRequest request, double timestamp) -> std::optional<URLRequest> {
                auto result = signer.addDigitalSignatureTo(request, timestamp);
                // Both error enums collapse into none, so a runtime caller cannot tell a request
                // without a body from an unusable key.
                if (!result.ok()) return std::nullopt;
                return std::move(result.value());
            }),
    };
}

std::vector<MethodDescription> treskKeyMethods() {
    auto methods = keyMethods();
    methods.push_back(classMethod<ObjectRef, std::string>("initWithCompoundKey:", [](std::string compound) -> ObjectRef {
        auto key = TreskEncryptionKey::fromCompoundKey(compound);
        // A text that does not split into exactly a key and a public id makes the initialiser give
        // no object.
        if (!key) return nullptr;
        return bridged<EncryptionKey>("TreskEncryptionKey", std::make_shared<TreskEncryptionKey>(std::move(*key)));
    }));
    return methods;
}

std::vector<MethodDescription> phasedKeyMethods() {
    auto methods = keyMethods();
    methods.push_back(classMethod<ObjectRef, id, id, double>(
        "initWithEncryptor:keyProvider:timestamp:", [](id encryptor, id baseKey, double timestamp) -> ObjectRef {
            auto hmac = BridgedObject<Encryptor>::targetOf(encryptor);
            auto base = BridgedObject<EncryptionKey>::targetOf(baseKey);
            // make takes both by reference, so each must be present before it is dereferenced.
            if (!hmac || !base) return nullptr;
            // The time is taken as milliseconds and its fraction dropped, whereas
            // "addDigitalSignatureTo:timestamp:" takes seconds: 1.5 there corresponds to 1500
            // here.
            auto key = PhasedEncryptionKey::make(*hmac, *base, timestamp);
            if (!key) return nullptr;
            return bridged<EncryptionKey>("PhasedEncryptionKey", std::make_shared<PhasedEncryptionKey>(std::move(*key)));
        }));
    return methods;
}

std::vector<MethodDescription> encryptorMethods() {
    return {
        classMethod<ObjectRef>("init", [] { return bridged<Encryptor>("HMACEncryptor", std::make_shared<HMACEncryptor>()); }),
        bridgedMethod<Encryptor, std::string, std::string, std::string>(
            "hmac_encryptWithString:secretKey:",
            [](Encryptor& encryptor, std::string message, std::string key) { return encryptor.hmac_encryptString(message, key); }),
    };
}

struct SigningClass {
    Class* cls;
    NSObject* object;  // what the class's messages go to; lives for the process, as the class does
};

// The table is built once, under the thread-safe initialisation of a local static, and is never
// freed, so its entries stay valid through static destruction. The method builders it calls must
// not look a class up themselves, since re-entering the initialiser is undefined; they only create
// lambdas, which run later. std::less<> lets find take a string_view without building a string.
const std::map<std::string, SigningClass, std::less<>>& classes() {
    static const auto* table = [] {
        auto* made = new std::map<std::string, SigningClass, std::less<>>;
        auto define = [&](const char* name, const std::vector<MethodDescription>& methods) {
            Class* cls = platform::objc::Runtime::defineClass(name, NSObject::classObject(), methods);
            made->emplace(name, SigningClass{cls, new NSObject(cls)});
        };
        define("DigitalSignatureBuilder", builderMethods());
        define("HTTPDigitalSigner", signerMethods());
        define("TreskEncryptionKey", treskKeyMethods());
        define("PhasedEncryptionKey", phasedKeyMethods());
        define("HMACEncryptor", encryptorMethods());
        return made;
    }();
    return *table;
}

}  // namespace

// The first lookup of either kind defines all five classes, not just the one named.
Class* SigningSelectors::runtimeClass(std::string_view name) {
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : it->second.cls;
}

id SigningSelectors::classObject(std::string_view name) {
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : it->second.object;
}

namespace {
// Registered when the library is loaded, so the classes are there before any library call.
[[maybe_unused]] Class* const registeredAtLoad = SigningSelectors::runtimeClass("HMACEncryptor");
}  // namespace

}  // namespace tresk
