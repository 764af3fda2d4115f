/*
 * Reports opened screens by exchanging the view-loading method of UIViewController for one that
 * runs the previous loading, saves the controller's name as a source and logs "ov_open". Nothing
 * is reported until enableAutoTracking has made the exchange. Both reporting steps pass through
 * shouldGoOn, which applies the controller's setting and leaves out platform classes, and both
 * take the name from resolvedTrackingName. The settings are associated values on the controller,
 * read while its view loads. The exchange flag, the logger and the source saver are shared by the
 * whole process.
 */
#include "tresk/Main/Swizzling/UIViewControllerAutoTracking.hpp"

#include <atomic>

#include "platform/foundation/StandardOutput.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "tresk/Main/DefaultEvents/AnalyticsLogger.hpp"
#include "tresk/Main/DefaultEvents/ControllerHistoryManager.hpp"
#include "tresk/Main/Swizzling/AssociatedValues.hpp"
#include "tresk/Main/Swizzling/AutoTrackingCollaborators.hpp"
#include "tresk/Main/Swizzling/CollaboratorSlot.hpp"
#include "tresk/Main/Swizzling/MethodExchange.hpp"

namespace tresk {

namespace objc = platform::objc;
using platform::foundation::Dictionary;
using platform::uikit::UIViewController;

namespace {

// The controllers' own keys, apart from the views'.
char autoTrackingOptBehaviorAssociationKey = 0;
char shouldAutoTrackAssociationKey = 0;
char trackingNameAssociationKey = 0;
char additionalDataAssociationKey = 0;
char additionaIDsAssociationKey = 0;

std::atomic<bool> gIsSwizzled{false};
// Never destroyed (held by reference): main-thread work may still reach them during exit.
CollaboratorSlot<EventLogging, AnalyticsLogger>& gLogger = *new CollaboratorSlot<EventLogging, AnalyticsLogger>();
CollaboratorSlot<SourceSaving, ControllerHistoryManager>& gSourceSaver =
    *new CollaboratorSlot<SourceSaving, ControllerHistoryManager>();

// Clearing the flag lets enableAutoTracking do its work again, and the emptied slots build their
// defaults on next use.
const platform::testing::ResetHook resetState([] {
    gIsSwizzled = false;
    gLogger.set(nullptr);
    gSourceSaver.set(nullptr);
});

/// The platform's own controllers (navigation, tab bar, alerts) are not screens of the app.
bool isPlatformClass(const UIViewController& controller) {
    const std::string& name = controller.className();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "UINavigationController" matches and "Shop.UIScreen" does not; an app class whose runtime
    // name starts with "UI" is left out as well.
    return name.rfind("UI", 0) == 0 || name.rfind("_UI", 0) == 0;
}

/// Whether to go on with `what` ("saving source", "tracking") for this controller: not when
/// switched off (said on standard output, quoted as the platform's debug print of a text
/// shows it), and silently not for the platform's own controllers.
bool shouldGoOn(const UIViewController& controller, const char* what) {
    // The setting is checked before the class, so a switched-off platform controller is also
    // reported on standard output. autoSaveSource and autoTrack each ask, so one loading of a
    // switched-off controller prints two lines.
    bool shouldTrack = UIViewControllerAutoTracking::ov_shouldAutoTrack(controller);
    if (!shouldTrack) {
        platform::foundation::printLine(std::string("\"[AUTO] controller: not ") + what +
                                        " because of ov_shouldAutoTrack = " + (shouldTrack ? "true" : "false") + "\"");
        return false;
    }
    return !isPlatformClass(controller);
}

}  // namespace

void UIViewControllerAutoTracking::enableAutoTracking() {
    // Sets the flag and reads its old value in one step, so only one of several callers goes on. A
    // second exchange would put the previous loading back.
    if (gIsSwizzled.exchange(true)) return;
    objc::Class* cls = UIViewController::classObject();
    // The method must be added first, because exchangeInstanceMethods fails when either selector
    // is missing. With P as the previous loading and L as this function, viewDidLoad runs P and
    // the added selector L before the exchange; afterwards viewDidLoad runs L and the added
    // selector P, so the send below reaches P instead of looping.
    cls->addMethod(kSwizzleViewDidLoadSelector, objc::imp<void>([](objc::id self) {
                       // After the exchange this selector runs the previous view loading.
                       objc::send<void>(self, kSwizzleViewDidLoadSelector);
                       if (auto* controller = dynamic_cast<UIViewController*>(self)) {
                           // A subclass that overrides viewDidLoad gets here through its call to
                           // the superclass, so a name or property it sets after that call comes
                           // too late for this event. The source is saved before the event is
                           // logged.
                           autoSaveSource(*controller);
                           autoTrack(*controller);
                       }
                   }),
                   "v@:");
    exchangeInstanceMethods(cls, UIViewController::kViewDidLoadSelector, kSwizzleViewDidLoadSelector);
}

bool UIViewControllerAutoTracking::isSwizzled() { return gIsSwizzled; }

AutoEventsOptBehavior UIViewControllerAutoTracking::optBehavior(objc::Class* cls) {
    // This key differs from the views' key, so a default set here on a class object does not
    // affect the one UIViewAutoTracking reads.
    return classOptBehavior(cls, &autoTrackingOptBehaviorAssociationKey);
}

void UIViewControllerAutoTracking::setOptBehavior(objc::Class* cls, AutoEventsOptBehavior behavior) {
    setClassOptBehavior(cls, &autoTrackingOptBehaviorAssociationKey, behavior);
}

bool UIViewControllerAutoTracking::ov_shouldAutoTrack(const UIViewController& controller) {
    if (auto value = associatedValue<bool>(controller, &shouldAutoTrackAssociationKey)) return *value;
    // The fallback reads the default stored on UIViewController itself, whatever the controller's
    // own class; the views' version reads the view's exact class.
    return optBehavior(UIViewController::classObject()) == AutoEventsOptBehavior::optOut;
}
void UIViewControllerAutoTracking::setOv_shouldAutoTrack(UIViewController& controller, bool value) {
    setAssociatedValue<bool>(controller, &shouldAutoTrackAssociationKey, value);
}
std::optional<std::string> UIViewControllerAutoTracking::ov_trackingName(const UIViewController& controller) {
    return associatedValue<std::string>(controller, &trackingNameAssociationKey);
}
void UIViewControllerAutoTracking::setOv_trackingName(UIViewController& controller, std::optional<std::string> value) {
    setAssociatedValue(controller, &trackingNameAssociationKey, std::move(value));
}
std::optional<Dictionary> UIViewControllerAutoTracking::ov_additionalProperties(const UIViewController& controller) {
    return associatedValue<Dictionary>(controller, &additionalDataAssociationKey);
}
void UIViewControllerAutoTracking::setOv_additionalProperties(UIViewController& controller, std::optional<Dictionary> value) {
    setAssociatedValue(controller, &additionalDataAssociationKey, std::move(value));
}
std::optional<Dictionary> UIViewControllerAutoTracking::ov_additionalIDs(const UIViewController& controller) {
    return associatedValue<Dictionary>(controller, &additionaIDsAssociationKey);
}
void UIViewControllerAutoTracking::setOv_additionalIDs(UIViewController& controller, std::optional<Dictionary> value) {
    setAssociatedValue(controller, &additionaIDsAssociationKey, std::move(value));
}

// A set name is used as it stands, even when empty. Otherwise the class name loses everything up
// to its last dot: "Shop.CartController" gives "CartController", and a name without a dot is kept
// whole.
std::string UIViewControllerAutoTracking::resolvedTrackingName(const UIViewController& controller) {
    if (auto name = ov_trackingName(controller)) return *name;
    const std::string& className = controller.className();
    auto dot = className.rfind('.');
    return dot == std::string::npos ? className : className.substr(dot + 1);
}

Dictionary UIViewControllerAutoTracking::autoTrackingData(const UIViewController& controller) {
    Dictionary data;
    if (auto properties = ov_additionalProperties(controller)) data["additional_properties"] = *properties;
    if (auto ids = ov_additionalIDs(controller)) data["additional_ids"] = *ids;
    // Here "type" is a text, whereas the element of a view carries a number.
    Dictionary element{{"type", "controller"}, {"name", resolvedTrackingName(controller)}};
    // A controller without a title gets no "value" entry.
    if (controller.title()) element["value"] = *controller.title();
    data["element"] = std::move(element);
    return data;
}

void UIViewControllerAutoTracking::autoSaveSource(const UIViewController& controller) {
    // Saves the same name that autoTrackingData puts in the element, so the history and the event
    // agree.
    if (shouldGoOn(controller, "saving source")) AutoTrackingCollaborators::controllerSourceSaver()->saveInHistory(resolvedTrackingName(controller));
}

void UIViewControllerAutoTracking::autoTrack(const UIViewController& controller) {
    if (!shouldGoOn(controller, "tracking")) return;
    AutoTrackingCollaborators::controllerLogger()->logEvent("ov_open", autoTrackingData(controller), EventOptions::autoGenerated() | EventOptions::navigationHistory());
}

// This slot is separate from the views' logger slot, so replacing one logger leaves the other in
// place.
std::shared_ptr<EventLogging> AutoTrackingCollaborators::controllerLogger() { return gLogger.get(); }
void AutoTrackingCollaborators::setControllerLogger(std::shared_ptr<EventLogging> logger) { gLogger.set(std::move(logger)); }
std::shared_ptr<SourceSaving> AutoTrackingCollaborators::controllerSourceSaver() { return gSourceSaver.get(); }
void AutoTrackingCollaborators::setControllerSourceSaver(std::shared_ptr<SourceSaving> saver) { gSourceSaver.set(std::move(saver)); }

}  // namespace tresk
