#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "support/CommaLocale.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingEventLogger.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/Main/DefaultEvents/EventLogging.hpp"
#include "tresk/Main/DefaultEvents/SourceSaving.hpp"
#include "tresk/Main/Swizzling/UIButtonAutoTracking.hpp"
#include "tresk/Main/Swizzling/AutoTrackingCollaborators.hpp"
#include "tresk/Main/Swizzling/UIViewAutoTracking.hpp"
#include "tresk/Main/Swizzling/UIViewControllerAutoTracking.hpp"

using namespace platform;
using namespace platform::uikit;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using tresk::AutoEventsOptBehavior;
using tresk::AutoTrackingCollaborators;
using tresk::UIButtonAutoTracking;
using tresk::UIViewAutoTracking;
using tresk::UIViewControllerAutoTracking;
using ViewTracking = tresk::UIViewAutoTracking;
using ScreenTracking = tresk::UIViewControllerAutoTracking;

namespace {

/// Saved sources go into the same sequence as the logged events.
class SequenceSourceSaver final : public tresk::SourceSaving {
public:
    explicit SequenceSourceSaver(std::vector<std::string>& sequence) : sequence_(sequence) {}
    void saveInHistory(const std::string& source) override { sequence_.push_back("source " + source); }

private:
    std::vector<std::string>& sequence_;
};

class SequenceLogger final : public tresk::EventLogging {
public:
    SequenceLogger(std::vector<std::string>& sequence, ovtest::RecordingEventLogger& inner) : sequence_(sequence), inner_(inner) {}
    void logEvent(const std::string& name) override { logEvent(name, std::nullopt, tresk::EventOptions::none()); }
    void logEvent(const std::string& name, const std::optional<Dictionary>& data) override {
        logEvent(name, data, tresk::EventOptions::none());
    }
    void logEvent(const std::string& name, const std::optional<Dictionary>& data, tresk::EventOptions options) override {
        sequence_.push_back("event " + name);
        inner_.logEvent(name, data, options);
    }
    void logAttribute(const std::string& name, const Value& value) override { inner_.logAttribute(name, value); }

private:
    std::vector<std::string>& sequence_;
    ovtest::RecordingEventLogger& inner_;
};

/// A small app: a window whose root screen (a host class) holds a card view with the section
/// "Shop", inside it a row with the group "Offers", and in the row a "Buy" button.
class AutoTrackingTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        auto logger = std::make_shared<SequenceLogger>(sequence, recorder);
        AutoTrackingCollaborators::setViewLogger(logger);
        AutoTrackingCollaborators::setControllerLogger(logger);
        AutoTrackingCollaborators::setControllerSourceSaver(std::make_shared<SequenceSourceSaver>(sequence));

        objc::Class* base = UIViewController::classObject();
        profileClass = objc::Runtime::allocateClass("MyApp.ProfileViewController", base);
        profileClass->addMethod("viewDidLoad", objc::imp<void>([this](objc::id self) {
                                    objc::sendSuper<void>(self, profileClass, "viewDidLoad");
                                }),
                                "v@:");
        window = UIWindow::make();
        screen = UIViewController::make(profileClass);
    }

    /// Loads the screen's view and builds the tree under it.
    void buildTree() {
        auto root = screen->view();
        root->setFrame({{0, 100}, {390, 700}});
        window->addSubview(root);
        card = UIView::make();
        card->setFrame({{10, 20}, {370, 300}});
        ViewTracking::setOv_trackingSection(*card, "Shop");
        root->addSubview(card);
        row = UIView::make();
        row->setFrame({{5, 40}, {360, 60}});
        ViewTracking::setOv_trackingSectionGroup(*row, "Offers");
        ViewTracking::setOv_trackingSection(*row, std::nullopt);
        card->addSubview(row);
        button = UIButton::make();
        button->setFrame({{12.5, 8.125}, {100, 44}});
        button->setTitle("Buy");
        ViewTracking::setOv_trackingSection(*button, "Own section, not used for itself");
        row->addSubview(button);
        button->addTarget(target, "tapped:", UIControlEvents::touchUpInside);
    }

    using LoggedEvent = ovtest::LoggedCall;
    std::vector<LoggedEvent> clicks() { return eventsNamed("ov_click"); }
    std::vector<LoggedEvent> eventsNamed(const std::string& name) {
        std::vector<LoggedEvent> result;
        for (auto& call : recorder.calls())
            if (!call.isAttribute && call.name == name) result.push_back(call);
        return result;
    }

    std::vector<std::string> sequence;
    ovtest::RecordingEventLogger recorder;
    objc::Class* profileClass = nullptr;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> screen;
    std::shared_ptr<UIView> card, row;
    std::shared_ptr<UIButton> button;
    objc::Class* targetClass = objc::Runtime::allocateClass(
        "MyApp.Target", objc::NSObject::classObject(), {{"tapped:", objc::imp<void, objc::id>([](objc::id, objc::id) {}), "v@:@"}});
    std::shared_ptr<objc::NSObject> target = std::make_shared<objc::NSObject>(targetClass);
};

}  // namespace

TEST_F(AutoTrackingTest, ATapRecordsTheButtonsElementDataParentAndSections) {
    buildTree();
    button->sendActionsFor(UIControlEvents::touchUpInside);
    EXPECT_TRUE(clicks().empty());  // not enabled yet

    UIButtonAutoTracking::enableAutoTracking();
    UIButtonAutoTracking::enableAutoTracking();  // harmless
    button->addTarget(target, "tapped:", UIControlEvents::touchUpInside);
    ViewTracking::setOv_elementName(*button, "buy_button");
    ViewTracking::setOv_additionalProperties(*button, Dictionary{{"price", 3}});
    ViewTracking::setOv_additionalIDs(*button, Dictionary{{"sku", "A1"}});
    UIViewControllerAutoTracking::setOv_trackingName(*screen, "Home");

    button->sendActionsFor(UIControlEvents::touchDown);  // not the target's events
    EXPECT_TRUE(clicks().empty());
    button->sendActionsFor(UIControlEvents::touchUpInside);
    auto events = clicks();
    ASSERT_EQ(events.size(), 1u);
    Dictionary expected{
        {"element", Dictionary{{"coordinates", "(27.50, 168.12)"},
                               {"type", Value::integer(1)},
                               {"name", "buy_button"},
                               {"value", "Buy"}}},
        {"parent", "Home"},
        {"section", "Shop"},
        {"section_group", "Offers"},
        {"additional_properties", Dictionary{{"price", 3}}},
        {"additional_ids", Dictionary{{"sku", "A1"}}},
    };
    EXPECT_EQ(events[0].payload, Value(expected)) << events[0].payload.debugDescription();
    EXPECT_EQ(events[0].options.rawValue, 3);
    // The type survives the event data's JSON cleaning.
    auto cleaned = tresk::JSONUtilities::removingNonStandardValues(*events[0].payload.asDictionary());
    EXPECT_EQ(cleaned.at("element").find("type")->int64Value(), 1);
}

TEST_F(AutoTrackingTest, CoordinatesAreWrittenWithADotInACommaLocale) {
    buildTree();
    ovtest::CommaLocale comma;
    ASSERT_TRUE(ovtest::CommaLocale::printfWritesComma());
    EXPECT_EQ(ViewTracking::elementData(*button).at("coordinates"), Value("(27.50, 168.12)"));
}

TEST_F(AutoTrackingTest, SwitchesOptInAndTheDoNotTrackIdentifierHold) {
    UIButtonAutoTracking::enableAutoTracking();
    buildTree();
    objc::Class* fancy = objc::Runtime::allocateClass("MyApp.FancyButton", UIButton::classObject());
    auto fancyButton = UIButton::make(fancy);
    screen->view()->addSubview(fancyButton);
    fancyButton->addTarget(target, "tapped:", UIControlEvents::touchUpInside);

    ViewTracking::setOptBehavior(UIButton::classObject(), AutoEventsOptBehavior::optIn);
    button->sendActionsFor(UIControlEvents::touchUpInside);
    fancyButton->sendActionsFor(UIControlEvents::touchUpInside);  // its own class keeps opt-out
    EXPECT_EQ(clicks().size(), 1u);
    ViewTracking::setOv_shouldAutoTrack(*button, true);
    button->sendActionsFor(UIControlEvents::touchUpInside);
    EXPECT_EQ(clicks().size(), 2u);

    ViewTracking::setOv_shouldAutoTrack(*fancyButton, false);
    fancyButton->sendActionsFor(UIControlEvents::touchUpInside);
    button->setAccessibilityIdentifier("do-not-auto-track");
    button->sendActionsFor(UIControlEvents::touchUpInside);
    EXPECT_EQ(clicks().size(), 2u);
}

TEST_F(AutoTrackingTest, ElementDataOfPlainViewsAndBareButtons) {
    auto lone = UIView::make();
    auto data = ViewTracking::elementData(*lone);
    EXPECT_EQ(Value(data), Value(Dictionary{{"type", Value::integer(0)}, {"value", ""}}));  // no superview, no coordinates

    auto bare = UIButton::make();
    EXPECT_EQ(ViewTracking::elementValue(*bare), std::nullopt);
    bare->setImageAssetName("cart_icon");
    EXPECT_EQ(ViewTracking::elementValue(*bare), "cart_icon");
    bare->setTitle("");
    EXPECT_EQ(ViewTracking::elementValue(*bare), "");  // a title, even empty, comes first
    auto lonely = ViewTracking::autoTrackingData(*bare);
    EXPECT_EQ(lonely.count("parent"), 0u);
    EXPECT_EQ(lonely.count("section"), 0u);

    // A value of another type under a property's key reads as absent.
    ViewTracking::setOv_elementName(*lone, "name");
    EXPECT_EQ(ViewTracking::ov_elementName(*lone), "name");
    ViewTracking::setOv_elementName(*lone, std::nullopt);
    EXPECT_EQ(ViewTracking::ov_elementName(*lone), std::nullopt);
}

TEST_F(AutoTrackingTest, OpeningAScreenSavesItsSourceThenLogsItsOpenEvent) {
    UIViewControllerAutoTracking::enableAutoTracking();
    UIViewControllerAutoTracking::enableAutoTracking();
    screen->setTitle("Your profile");
    ScreenTracking::setOv_additionalProperties(*screen, Dictionary{{"tab", "me"}});
    screen->view();
    EXPECT_EQ(sequence, (std::vector<std::string>{"source ProfileViewController", "event ov_open"}));
    auto opens = eventsNamed("ov_open");
    ASSERT_EQ(opens.size(), 1u);
    Dictionary expected{
        {"additional_properties", Dictionary{{"tab", "me"}}},
        {"element", Dictionary{{"type", "controller"}, {"name", "ProfileViewController"}, {"value", "Your profile"}}},
    };
    EXPECT_EQ(opens[0].payload, Value(expected)) << opens[0].payload.debugDescription();
    EXPECT_EQ(opens[0].options.rawValue, 3);

    // An override that skips the base class's view loading is not seen; the platform's own
    // controllers and plain names are handled by name.
    objc::Class* silent = objc::Runtime::allocateClass("MyApp.SilentViewController", UIViewController::classObject());
    silent->addMethod("viewDidLoad", objc::imp<void>([](objc::id) {}), "v@:");
    UIViewController::make(silent)->view();
    UIAlertController::make("t", "m", UIAlertControllerStyle::alert)->view();
    sequence.clear();
    objc::Class* plain = objc::Runtime::allocateClass("Settings", UIViewController::classObject());
    UIViewController::make(plain)->view();
    EXPECT_EQ(sequence, (std::vector<std::string>{"source Settings", "event ov_open"}));
    EXPECT_EQ(eventsNamed("ov_open").size(), 2u);
}

TEST_F(AutoTrackingTest, ControllersFollowTheBaseClassesOptBehaviourOnly) {
    UIViewControllerAutoTracking::enableAutoTracking();
    UIViewControllerAutoTracking::setOptBehavior(UIViewController::classObject(), AutoEventsOptBehavior::optIn);
    testing::internal::CaptureStdout();
    screen->view();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sequence.empty());
    EXPECT_NE(printed.find("\"[AUTO] controller: not saving source because of ov_shouldAutoTrack = false\""), std::string::npos);
    EXPECT_NE(printed.find("\"[AUTO] controller: not tracking because of ov_shouldAutoTrack = false\""), std::string::npos);

    auto chosen = UIViewController::make(profileClass);
    ScreenTracking::setOv_shouldAutoTrack(*chosen, true);
    chosen->view();
    EXPECT_EQ(sequence.size(), 2u);

    // A setting made on a subclass has no effect.
    UIViewControllerAutoTracking::setOptBehavior(UIViewController::classObject(), AutoEventsOptBehavior::optOut);
    UIViewControllerAutoTracking::setOptBehavior(profileClass, AutoEventsOptBehavior::optIn);
    EXPECT_EQ(UIViewControllerAutoTracking::optBehavior(profileClass), AutoEventsOptBehavior::optIn);
    sequence.clear();
    UIViewController::make(profileClass)->view();
    EXPECT_EQ(sequence.size(), 2u);
}

TEST_F(AutoTrackingTest, ThePropertiesAnswerThroughTheObjectRuntimeAndOutlastAReset) {
    using Text = std::optional<std::string>;
    using OptionalDictionary = std::optional<Dictionary>;
    auto check = [&] {
        buildTree();
        // Set through the runtime, read back by the library, and the other way round.
        objc::send<void, Text>(button.get(), "setOv_elementName:", Text("buy"));
        EXPECT_EQ(ViewTracking::ov_elementName(*button), "buy");
        objc::send<void, OptionalDictionary>(button.get(), "setOv_additionalIDs:", Dictionary{{"sku", Value("A-1")}});
        EXPECT_EQ(ViewTracking::ov_additionalIDs(*button), (Dictionary{{"sku", Value("A-1")}}));
        EXPECT_EQ(objc::send<Text>(card.get(), "ov_trackingSection"), "Shop");
        EXPECT_EQ(objc::send<tresk::AutoTrackingElementType>(button.get(), "elementType"), tresk::AutoTrackingElementType::button);
        EXPECT_EQ(objc::send<Text>(button.get(), "elementValue"), "Buy");
        EXPECT_EQ(objc::send<Dictionary>(button.get(), "autoTrackingData"), ViewTracking::autoTrackingData(*button));
        objc::send<void, bool>(button.get(), "setOv_shouldAutoTrack:", false);
        EXPECT_FALSE(ViewTracking::ov_shouldAutoTrack(*button));

        // Controllers have their own set, host subclasses included.
        objc::send<void, Text>(screen.get(), "setOv_trackingName:", Text("Profile"));
        EXPECT_EQ(ScreenTracking::resolvedTrackingName(*screen), "Profile");
        EXPECT_EQ(objc::send<Text>(screen.get(), "ov_trackingName"), "Profile");
        EXPECT_FALSE(profileClass->instancesRespondToSelector("ov_elementName"));
    };
    onMain(check);
    relaunch();  // the reset between processes keeps what the library added to the classes
    onMain(check);
}
