/*
 * Checks how switching on token capture puts a hook in front of the application delegate's push
 * registration callbacks, and how switching off takes it away again. Tests build a delegate class
 * at run time, install an instance of it, switch capture on and deliver a token through the
 * application driver. The hook and the delegate write to one shared list, which therefore shows
 * who ran and in which order. A delegate has to be set before capture is switched on, since the
 * exchange works on that delegate's class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIApplicationDelegate.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "tresk/Main/Swizzling/UIApplicationDelegateSwizzle.hpp"

using namespace platform;
using platform::uikit::ApplicationDriver;
using platform::uikit::kDidFailToRegisterForRemoteNotificationsSelector;
using platform::uikit::kDidRegisterForRemoteNotificationsSelector;
using platform::uikit::UIApplication;
using tresk::UIApplicationDelegateSwizzle;

namespace {

// The delegate callback and the hook both capture this fixture, so tokens may be delivered through
// them only while the test is running.
class PushTokenCaptureTest : public ovtest::PlatformFixture {
protected:
    /// A delegate class with its own token callback, recording what it receives.
    objc::Class* delegateWithTokenCallback() {
        // The type encoding "v@:@@" reads as void return, self, selector and two object arguments,
        // matching the application and the token.
        return objc::Runtime::allocateClass(
            "MyApp.AppDelegate", objc::NSObject::classObject(),
            {{kDidRegisterForRemoteNotificationsSelector,
              objc::imp<void, UIApplication*, const foundation::Data&>([this](objc::id, UIApplication*, const foundation::Data& token) {
                  calls.push_back("delegate " + std::to_string(token.size()) + " bytes");
              }),
              "v@:@@"}});
    }
    // The delegate is a plain object whose class is the one built at run time, so its callbacks
    // are found through the Objective-C runtime and not through a C++ override.
    void setDelegate(objc::Class* cls) { UIApplication::shared().setDelegate(std::make_shared<objc::NSObject>(cls)); }
    void switchOn() {
        UIApplicationDelegateSwizzle::shared().setCollecting(true, [this](const std::string& token) { calls.push_back("hook " + token); });
    }
    void registerToken(foundation::Data token) {
        // The main queue is drained after delivery, so that the callbacks have run before a test
        // compares `calls`.
        ApplicationDriver::registerForRemoteNotifications(std::move(token));
        drainMain();
    }

    // Entries start with "hook" or "delegate", which keeps the two sources apart in one ordered
    // list.
    std::vector<std::string> calls;
};

}  // namespace

TEST(DeviceTokenStringTest, TwoLowerCaseHexDigitsPerByte) {
    EXPECT_EQ(tresk::deviceTokenString({}), "");
    // A byte below 0x10 keeps its leading zero, so three bytes give six characters; without the
    // padding this would read "aff0".
    EXPECT_EQ(tresk::deviceTokenString({0x0a, 0xff, 0x00}), "0aff00");
    EXPECT_EQ(tresk::deviceTokenString({0x00, 0x01, 0xab, 0x7f, 0x80}), "0001ab7f80");
}

TEST_F(PushTokenCaptureTest, TheHookGetsTheTokenTextThenTheDelegatesOwnCallbackRuns) {
    setDelegate(delegateWithTokenCallback());
    switchOn();
    EXPECT_TRUE(UIApplicationDelegateSwizzle::shared().isSwizzled());
    registerToken({0x0a, 0xff, 0x00});
    // The hook gets text while the delegate still gets the raw data: three bytes, not the six
    // characters of the text.
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 0aff00", "delegate 3 bytes"}));
}

TEST_F(PushTokenCaptureTest, ADelegateWithoutTheCallbacksGetsStandInsAndErrorsReachTheErrorHook) {
    auto log = ovtest::RecordingMessageLogger::install();
    objc::Class* bare = objc::Runtime::allocateClass("MyApp.BareDelegate", objc::NSObject::classObject());
    setDelegate(bare);
    switchOn();
    // Switching on adds both callbacks to the delegate's own class. An inherited method would not
    // satisfy `hasOwnMethod`, and exchanging one could touch every class that shares it.
    EXPECT_TRUE(bare->hasOwnMethod(kDidRegisterForRemoteNotificationsSelector));
    EXPECT_TRUE(bare->hasOwnMethod(kDidFailToRegisterForRemoteNotificationsSelector));
    std::vector<foundation::Error> errors;
    // Errors have a hook of their own, set apart from the token hook that `setCollecting`
    // receives.
    UIApplicationDelegateSwizzle::setErrorHook([&](const foundation::Error& e) { errors.push_back(e); });

    registerToken({0x01});
    ApplicationDriver::failToRegisterForRemoteNotifications(foundation::Error::make("APNS", 3, "no entitlement"));
    drainMain();
    EXPECT_EQ(calls, std::vector<std::string>{"hook 01"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 3);
    std::vector<std::string> printed;
    for (const auto& line : log->lines()) printed.push_back(line.message);
    EXPECT_EQ(printed, (std::vector<std::string>{"\"`didRegisterForRemoteNotificationsWithDeviceToken` mock call\"",
                                                 "\"`didFailToRegisterForRemoteNotificationsWithError` mock call\""}));
}

TEST_F(PushTokenCaptureTest, SwitchingOnBeforeADelegateExistsLeavesCaptureOffUntilSwitchedOnAgain) {
    switchOn();
    // Without a delegate there is no class to exchange methods on. The request isn't remembered
    // either: setting a delegate afterwards does not start capture.
    EXPECT_FALSE(UIApplicationDelegateSwizzle::shared().isSwizzled());
    setDelegate(delegateWithTokenCallback());
    registerToken({0x02});
    EXPECT_EQ(calls, std::vector<std::string>{"delegate 1 bytes"});

    calls.clear();
    switchOn();
    EXPECT_TRUE(UIApplicationDelegateSwizzle::shared().isSwizzled());
    registerToken({0x02});
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 02", "delegate 1 bytes"}));
}

TEST_F(PushTokenCaptureTest, SwitchingOffRestoresTheDelegateAndOnTwiceExchangesOnce) {
    objc::Class* cls = delegateWithTokenCallback();
    // Taken before the exchange, so that the implementation found after switching off can be
    // compared with it by pointer.
    objc::IMP own = cls->lookUpImplementation(kDidRegisterForRemoteNotificationsSelector);
    setDelegate(cls);
    switchOn();
    switchOn();  // a second switch-on changes nothing
    // Exchanging is its own inverse, so a second exchange would put the delegate's code back in
    // place and "hook 03" would not appear.
    registerToken({0x03});
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 03", "delegate 1 bytes"}));

    calls.clear();
    UIApplicationDelegateSwizzle::shared().setCollecting(false, nullptr);
    EXPECT_FALSE(UIApplicationDelegateSwizzle::shared().isSwizzled());
    EXPECT_TRUE(UIApplicationDelegateSwizzle::shared().swizzledMethods().empty());
    // The class must end with the very implementation it started with, not with a wrapper that
    // behaves alike.
    EXPECT_EQ(cls->lookUpImplementation(kDidRegisterForRemoteNotificationsSelector), own);
    EXPECT_FALSE(UIApplicationDelegateSwizzle::tokenHook());
    registerToken({0x03});
    EXPECT_EQ(calls, std::vector<std::string>{"delegate 1 bytes"});

    calls.clear();
    switchOn();  // and on again after off
    registerToken({0x04});
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 04", "delegate 1 bytes"}));
    // The root class's replacement is untouched by the round trips.
    objc::Class* other = objc::Runtime::allocateClass("MyApp.OtherDelegate", objc::NSObject::classObject());
    EXPECT_TRUE(tresk::swizzleInstanceMethodToMockMethod(kDidRegisterForRemoteNotificationsSelector, other));
    calls.clear();
    UIApplication::shared().setDelegate(std::make_shared<objc::NSObject>(other));
    registerToken({0x05});
    EXPECT_EQ(calls, std::vector<std::string>{"hook 05"});
}
