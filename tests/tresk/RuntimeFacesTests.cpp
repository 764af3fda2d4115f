// The library's classes as the object runtime sees them: registered by name when the library is
// loaded, each answering its selectors from the C++ object behind it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "support/StorageFixture.hpp"
#include "tresk/Crypto/HTTPDigitalSigner.hpp"
#include "tresk/Crypto/SigningSelectors.hpp"
#include "tresk/Crypto/TreskEncryptionKey.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/DB/DataRepositorySelectors.hpp"
#include "tresk/DB/Models/EntitySelectors.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"
#include "tresk/Main/AppNotificationsListenerSelectors.hpp"
#include "tresk/Main/DeviceInfo.hpp"
#include "tresk/Main/DeviceInfoSelectors.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProvidingSelectors.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::UUID;
using platform::objc::BridgedObject;
using platform::objc::id;
using platform::objc::send;
using ObjectRef = std::shared_ptr<platform::objc::NSObject>;

namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

struct RecordingProvider final : OVSettingsLocationProviding {
    std::vector<std::string> received;
    bool locationResolvedFromGps() override { return true; }
    std::string countryCode() override { return "NL"; }
    void didReceiveCountryCode(const std::string& code) override { received.push_back(code); }
    void didReceiveLatitude(const std::string& latitude, const std::string& longitude) override {
        received.push_back(latitude + "," + longitude);
    }
};

class RuntimeFacesTest : public ovtest::StorageFixture {};

}  // namespace

TEST_F(RuntimeFacesTest, EveryClassIsRegisteredByNameWithItsSelectors) {
    const std::map<std::string, std::vector<std::string>> faces = {
        {"DeviceInfo", {"shared", "dpi", "platformString", "isTablet"}},
        {"OVSettingsLocationProviding",
         {"locationResolvedFromGps", "countryCode", "didReceiveWithCountryCode:", "didReceiveWithLatitude:longitude:"}},
        {"AppNotificationsListener", {"notificationHandler:"}},
        {"Event", {"initWithData:eventName:timestamp:duration:headerObjectID:background:uid:"}},
        {"RequestInfo", {"initWithData:"}},
        {"DataRepository",
         {"willTerminate", "didEnterBackground", "willEnterForeground", "sizesOnDiskInDedicatedDirectory",
          "cleanupFilesInTmpDirectory", "loadFromDisk", "saveToDisk"}},
        {"AnalyticsEventsBatchRequest", {"appWillTerminate"}},
        {"DigitalSignatureBuilder", {"init", "initWithSecretKey:appNamePrivider:", "transformRequest:"}},
        {"HTTPDigitalSigner", {"initWithEncryptor:encryptionKeyProvider:appNameProvider:", "addDigitalSignatureTo:timestamp:"}},
        {"TreskEncryptionKey", {"initWithCompoundKey:", "encryptionKey", "publicId"}},
        {"PhasedEncryptionKey", {"initWithEncryptor:keyProvider:timestamp:", "encryptionKey", "publicId"}},
        {"HMACEncryptor", {"init", "hmac_encryptWithString:secretKey:"}},
    };
    for (const auto& [name, selectors] : faces) {
        auto* cls = platform::objc::Runtime::lookUpClass(name);
        ASSERT_TRUE(cls) << name;
        for (const auto& selector : selectors) EXPECT_TRUE(cls->instancesRespondToSelector(selector)) << name << " " << selector;
    }
}

TEST_F(RuntimeFacesTest, DeviceInformationAndTheLocationProviderAnswerFromTheirObjects) {
    id device = send<id>(DeviceInfoSelectors::shared(), "shared");
    EXPECT_EQ(send<std::string>(device, "platformString"), DeviceInfo::shared()->platformString());
    EXPECT_EQ(send<std::int64_t>(device, "dpi"), DeviceInfo::shared()->dpi());

    auto provider = std::make_shared<RecordingProvider>();
    auto object = OVSettingsLocationProvidingSelectors::bridge(provider);
    EXPECT_TRUE(send<bool>(object.get(), "locationResolvedFromGps"));
    EXPECT_EQ(send<std::string>(object.get(), "countryCode"), "NL");
    send<void, std::string>(object.get(), "didReceiveWithCountryCode:", "DE");
    send<void, std::string, std::string>(object.get(), "didReceiveWithLatitude:longitude:", "52.5", "13.4");
    EXPECT_EQ(provider->received, (std::vector<std::string>{"DE", "52.5,13.4"}));
    // An object of another class behind the selector gives the default answer, not a crash.
    EXPECT_EQ(send<std::string>(OVSettingsLocationProvidingSelectors::bridge(nullptr).get(), "countryCode"), "");
}

TEST_F(RuntimeFacesTest, TheListenerTheEntitiesAndTheRepositoryAreReachedThroughTheirSelectors) {
    auto listener = std::make_shared<AppNotificationsListener>(platform::foundation::NotificationCenter::defaultCenter());
    int handled = 0;
    listener->registerObserverNotificationName("ping", [&](const platform::foundation::Notification&) { ++handled; });
    send<void, platform::foundation::Notification>(AppNotificationsListenerSelectors::bridge(listener).get(),
                                                   "notificationHandler:", {"ping", nullptr, {}});
    EXPECT_EQ(handled, 1);

    UUID header;
    auto event = send<ObjectRef, Data, std::string, double, double, UUID, bool, std::optional<std::string>>(
        EntitySelectors::eventClassObject(), "initWithData:eventName:timestamp:duration:headerObjectID:background:uid:",
        bytes("{}"), "purchase", 1767225600000.0, 0.5, header, true, std::string("u-1"));
    auto made = BridgedObject<Event>::targetOf(event.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->eventName(), "purchase");
    EXPECT_EQ(made->headerObjectID(), header);
    EXPECT_EQ(made->uid(), "u-1");
    auto info = send<ObjectRef, Data>(EntitySelectors::requestInfoClassObject(), "initWithData:", bytes("{\"a\":1}"));
    ASSERT_TRUE(BridgedObject<RequestInfo>::targetOf(info.get()));
    EXPECT_EQ(BridgedObject<RequestInfo>::targetOf(info.get())->data(), bytes("{\"a\":1}"));

    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false,
                                                                             [] { return std::nullopt; });
    repository->addRequestInfoWith({{"a", 1}});
    auto object = DataRepositorySelectors::bridge(repository);
    send<void>(object.get(), "didEnterBackground");
    EXPECT_TRUE(repository->isInBackground());
    repository->waitForRequestedSaves();  // written on the store's save queue
    EXPECT_TRUE(std::filesystem::exists(entityFile("RequestInfo")));
    send<void>(object.get(), "willEnterForeground");
    EXPECT_FALSE(repository->isInBackground());
    EXPECT_EQ(send<decltype(repository->sizesOnDiskInDedicatedDirectory())>(object.get(), "sizesOnDiskInDedicatedDirectory"),
              repository->sizesOnDiskInDedicatedDirectory());
}

TEST_F(RuntimeFacesTest, TheSigningClassesSignThroughTheirSelectors) {
    id hmacClass = SigningSelectors::classObject("HMACEncryptor");
    auto hmac = send<ObjectRef>(hmacClass, "init");
    // RFC 4231 test case 2.
    EXPECT_EQ((send<std::string, std::string, std::string>(hmac.get(), "hmac_encryptWithString:secretKey:",
                                                           "what do ya want for nothing?", "Jefe")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    id treskClass = SigningSelectors::classObject("TreskEncryptionKey");
    EXPECT_FALSE((send<ObjectRef, std::string>(treskClass, "initWithCompoundKey:", "no-colon")));
    auto base = send<ObjectRef, std::string>(treskClass, "initWithCompoundKey:", "base-secret:pub-7");
    ASSERT_TRUE(base);
    EXPECT_EQ(send<std::string>(base.get(), "encryptionKey"), "base-secret");
    EXPECT_EQ(send<std::optional<std::string>>(base.get(), "publicId"), "pub-7");

    // The derived key of the signing tests (python3 hmac over "1767225600123" with "base-secret").
    auto phased = send<ObjectRef, id, id, double>(SigningSelectors::classObject("PhasedEncryptionKey"),
                                                  "initWithEncryptor:keyProvider:timestamp:", hmac.get(), base.get(),
                                                  1767225600123.0);
    ASSERT_TRUE(phased);
    EXPECT_EQ(send<std::string>(phased.get(), "encryptionKey"), "4aab8f8ed3973e25f330b6aedd17a216ec6c29c77f28bae570349373dfb89c65");

    auto builder = send<ObjectRef, std::string, std::function<std::string()>>(
        SigningSelectors::classObject("DigitalSignatureBuilder"), "initWithSecretKey:appNamePrivider:", "base-secret:pub-7",
        [] { return std::string("demo"); });
    platform::network::URLRequest request(platform::foundation::URL::fromString("http://127.0.0.1/events"));
    request.setHttpMethod("POST");
    request.setHttpBody(bytes("{\"events\":[]}"));
    auto signedRequest = send<platform::network::URLRequest, platform::network::URLRequest>(builder.get(), "transformRequest:", request);
    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("X-Ov-Signature-Version"), "pub-7");

    auto signerClass = SigningSelectors::classObject("HTTPDigitalSigner");
    auto makeSigner = [&](HTTPDigitalSigner::KeyProvider keys) {
        return send<ObjectRef, id, HTTPDigitalSigner::KeyProvider, std::function<std::string()>>(
            signerClass, "initWithEncryptor:encryptionKeyProvider:appNameProvider:", hmac.get(), std::move(keys),
            [] { return std::string("demo"); });
    };
    auto withKey = makeSigner([](double) { return std::make_shared<TreskEncryptionKey>("base-secret", "pub-7"); });
    auto withoutKey = makeSigner([](double) { return std::shared_ptr<EncryptionKey>(); });
    ASSERT_TRUE(withKey && withoutKey);
    using SignedRequest = std::optional<platform::network::URLRequest>;
    auto signedByKey = send<SignedRequest, platform::network::URLRequest, double>(withKey.get(), "addDigitalSignatureTo:timestamp:",
                                                                                 request, 1767225600.0);
    ASSERT_TRUE(signedByKey);
    EXPECT_EQ(signedByKey->valueForHTTPHeaderField("X-Ov-Signature-Version"), "pub-7");
    EXPECT_FALSE((send<SignedRequest, platform::network::URLRequest, double>(withoutKey.get(), "addDigitalSignatureTo:timestamp:",
                                                                            request, 1767225600.0)));
}
