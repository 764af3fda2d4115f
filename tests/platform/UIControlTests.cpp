/*
 * Tests the UIKit layer on top of its Objective-C style runtime: target actions, replaced method
 * implementations, view loading, coordinates, the responder chain and calls to the application
 * delegate. The tests build classes at run time with lambdas as methods, then count or record the
 * messages that arrive. Those lambdas capture locals by reference, so the locals must outlive the
 * messages sent.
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
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform;
using namespace platform::uikit;

namespace {

class UIKitRuntimeTest : public ovtest::PlatformFixture {};

/// A runtime object whose "tapped:" action records the sender.
struct Recorder {
    // The method captures this, so a recorder must stay at its address and outlive its use as a
    // target. The type string reads: returns void, takes self, the selector and one object.
    objc::Class* cls = objc::Runtime::allocateClass(
        "Test.Recorder", objc::NSObject::classObject(),
        {{"tapped:", objc::imp<void, objc::id>([this](objc::id, objc::id sender) { senders.push_back(sender); }), "v@:@"}});
    std::vector<objc::id> senders;
};

}  // namespace

TEST_F(UIKitRuntimeTest, ControlsKeepOnePairPerTargetAndActionAndSendOnlyMatchingEvents) {
    Recorder recorder;
    auto target = std::make_shared<objc::NSObject>(recorder.cls);
    auto button = UIButton::make();
    button->addTarget(target, "tapped:", UIControlEvents::touchUpInside);
    button->addTarget(target, "tapped:", UIControlEvents::touchUpInside);
    button->addTarget(target, "tapped:", UIControlEvents::touchDown);
    // Three adds leave one pair: the second repeats the first, and the third only adds touchDown
    // to its event mask.
    ASSERT_EQ(button->targetActions().size(), 1u);
    EXPECT_EQ(button->targetActions()[0].events.rawValue, UIControlEvents::touchUpInside | UIControlEvents::touchDown);

    button->sendActionsFor(UIControlEvents::valueChanged);
    EXPECT_TRUE(recorder.senders.empty());
    button->sendActionsFor(UIControlEvents::touchUpInside);
    ASSERT_EQ(recorder.senders.size(), 1u);
    EXPECT_EQ(recorder.senders[0], button.get());

    target.reset();  // targets are not kept alive
    button->sendActionsFor(UIControlEvents::touchUpInside);
    // The expired target is skipped without an error, so the count stays at 1.
    EXPECT_EQ(recorder.senders.size(), 1u);
}

TEST_F(UIKitRuntimeTest, AddingATargetGoesThroughTheRuntimeForEveryControlClass) {
    int seen = 0;
    auto original = *UIControl::classObject()->instanceMethod(UIControl::kAddTargetSelector);
    // Kept so that the replacement can call through to it.
    objc::IMP previous = original.implementation();
    original.setImplementation(objc::imp<void, std::weak_ptr<objc::NSObject>, objc::SEL, UIControlEvents>(
        [&, previous](objc::id self, std::weak_ptr<objc::NSObject> target, objc::SEL action, UIControlEvents events) {
            ++seen;
            // Without this call the pair would never be stored, and the check of targetActions
            // below would fail.
            objc::invokeImplementation<void, std::weak_ptr<objc::NSObject>, objc::SEL, UIControlEvents>(
                previous, self, UIControl::kAddTargetSelector, std::move(target), std::move(action), events);
        }));
    // The button class inherits the method from UIControl, so one replacement there catches both
    // calls.
    auto button = UIButton::make();
    auto control = UIControl::make();
    button->addTarget({}, "a", UIControlEvents::touchUpInside);
    control->addTarget({}, "a", UIControlEvents::touchUpInside);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(button->targetActions().size(), 1u);
    EXPECT_EQ(button->className(), "UIButton");
}

TEST_F(UIKitRuntimeTest, LoadingAViewSendsViewDidLoadOnceToTheControllersClass) {
    int baseLoads = 0;
    auto method = *UIViewController::classObject()->instanceMethod(UIViewController::kViewDidLoadSelector);
    // Replaces the base method itself, so baseLoads counts the calls that reach UIViewController.
    method.setImplementation(objc::imp<void>([&](objc::id) { ++baseLoads; }));
    int ownLoads = 0;
    objc::Class* callsSuper = objc::Runtime::allocateClass("MyApp.CallsSuper", UIViewController::classObject());
    callsSuper->addMethod("viewDidLoad", objc::imp<void>([&, callsSuper](objc::id self) {
                              ++ownLoads;
                              // The class passed is the one that defines this method, and lookup
                              // starts above it. Starting from the class of self would find the
                              // same method again in a subclass.
                              objc::sendSuper<void>(self, callsSuper, "viewDidLoad");
                          }),
                          "v@:");
    objc::Class* skipsSuper = objc::Runtime::allocateClass("MyApp.SkipsSuper", UIViewController::classObject());
    skipsSuper->addMethod("viewDidLoad", objc::imp<void>([&](objc::id) { ++ownLoads; }), "v@:");

    auto a = UIViewController::make(callsSuper);
    a->view();
    a->view();
    EXPECT_EQ(ownLoads, 1);
    EXPECT_EQ(baseLoads, 1);
    // This class never calls super, so its own count rises to 2 while the base count stays at 1.
    UIViewController::make(skipsSuper)->view();
    EXPECT_EQ(ownLoads, 2);
    EXPECT_EQ(baseLoads, 1);
    EXPECT_EQ(a->className(), "MyApp.CallsSuper");
    // A class of the wrong kind gives a plain controller.
    EXPECT_EQ(UIViewController::make(UIView::classObject())->objcClass(), UIViewController::classObject());
}

TEST_F(UIKitRuntimeTest, FramesConvertToWindowCoordinatesAndTheResponderChainReachesTheController) {
    auto window = UIWindow::make();
    window->setFrame({{1000, 1000}, {390, 844}});  // the window's own origin is not counted
    auto controller = UIViewController::make();
    auto root = controller->view();
    root->setFrame({{0, 20}, {390, 800}});
    window->addSubview(root);
    auto card = UIView::make();
    card->setFrame({{10, 30}, {100, 100}});
    root->addSubview(card);
    auto button = UIButton::make();
    button->setFrame({{5.5, 6.25}, {40, 20}});
    card->addSubview(button);

    // The point is in the card's coordinates and a null target means the window: x is 5.5 + 10 + 0
    // = 15.5 and y is 6.25 + 30 + 20 = 56.25.
    CGPoint inWindow = card->convert(button->frame().origin, nullptr);
    EXPECT_EQ(inWindow, (CGPoint{15.5, 56.25}));
    EXPECT_EQ(button->convert({0, 0}, card.get()), (CGPoint{5.5, 6.25}));

    // A view passes on to its superview, a controller's root view to the controller, and the
    // controller to the window holding that view.
    EXPECT_EQ(button->nextResponder(), card);
    EXPECT_EQ(root->nextResponder(), controller);
    EXPECT_EQ(controller->nextResponder(), window);
}

TEST_F(UIKitRuntimeTest, TheDriverHandsTokensAndErrorsToTheDelegateOnTheMainThread) {
    std::vector<std::string> calls;
    bool onMainThread = false;
    objc::Class* cls = objc::Runtime::allocateClass(
        "MyApp.AppDelegate", objc::NSObject::classObject(),
        {{kDidRegisterForRemoteNotificationsSelector,
          objc::imp<void, UIApplication*, const foundation::Data&>([&](objc::id, UIApplication* app, const foundation::Data& token) {
              onMainThread = dispatch::DispatchQueue::isMainThread() && app == &UIApplication::shared();
              calls.push_back("token " + std::to_string(token.size()));
          }),
          "v@:@@"}});
    // The test keeps no reference of its own, so the application must own the delegate for the
    // calls to reach it.
    UIApplication::shared().setDelegate(std::make_shared<objc::NSObject>(cls));
    ApplicationDriver::registerForRemoteNotifications({1, 2, 3});
    ApplicationDriver::failToRegisterForRemoteNotifications(foundation::Error::make("d", 1, "no"));  // not answered
    drainMain();
    // Three token bytes give "token 3". The failure leaves no entry, as the class has no method
    // for it.
    EXPECT_EQ(calls, std::vector<std::string>{"token 3"});
    EXPECT_TRUE(onMainThread);

    relaunch();
    EXPECT_EQ(UIApplication::shared().delegate(), nullptr);
}
