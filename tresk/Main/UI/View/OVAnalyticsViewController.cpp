/*
 * Builds a scrolling debug screen that shows the analytics library's state and lets a tester
 * change it. One table, `kSwitchRows`, describes the switches; building the rows, loading their
 * state, handling a change and resetting walk it, so a switch's behaviour is defined in one place.
 * viewDidLoad() creates the rows, opens the preferences store and then fills in the values, and
 * that order matters because updateUI() reads from the store. User actions arrive through the
 * selectors registered in classObject(), which forward to the methods here. The country picker
 * lives in the window instead of this view and is taken down separately.
 */
#include "tresk/Main/UI/View/OVAnalyticsViewController.hpp"

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/MFMailComposeViewController.hpp"
#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "platform/uikit/UIScrollView.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/DB/Defines/Defines.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/Categories/UIViewControllerPresentation.hpp"
#include "tresk/Main/Categories/UIViewLayout.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/OVAdvertisingId.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/OVAnalyticsKeys.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentsTableViewController.hpp"
#include "tresk/Main/UI/View/OVAnalyticsRevenueEventsViewController.hpp"

namespace tresk {

using namespace platform::uikit;
using platform::foundation::Value;

namespace {

using Self = OVAnalyticsViewController;

// --- What the console reads of the facade's collaborators ----------------------------------
// Every road into the library's collaborators goes through these few functions.

std::shared_ptr<EventsBatchSender> facadeEventsSender() { return OVAnalyticsInternals::eventsSender(*OVAnalytics::shared()); }
std::shared_ptr<HTTPRequestReporter> facadeRequestReporter() { return OVAnalyticsInternals::httpReporter(*OVAnalytics::shared()); }
std::shared_ptr<OVSettingsHandler> facadeSettingsHandler() { return OVAnalyticsInternals::settingsHandler(*OVAnalytics::shared()); }
UserDefaultsRef facadeAppGroupStore() { return OVAnalyticsInternals::sharedUserDefaults(*OVAnalytics::shared()); }
std::shared_ptr<OVSettingsLocationProviding> facadeLocationResolver() { return OVAnalytics::locationInfo(); }

// ---------------------------------------------------------------------------------------------

constexpr double kPickerHeight = 300;
constexpr double kPickerRise = 260;  // the picker reaches 40 points below the view's bottom edge

/// The wrapping in inward insets: the container's edges lie that far outside the view.
std::shared_ptr<UIView> inset(const std::shared_ptr<UIView>& view, double leading, double trailing, double top, double bottom) {
    // The trailing and top amounts change sign and bottom goes before top: inset(v, 16, 16, 8, 4)
    // passes 16, -16, 4, -8.
    return wrapped(view, leading, -trailing, bottom, -top);
}

// Binds a selector to a callable taking the screen and the sender. The callable is captured by
// value because it has to outlive this call inside the class's method table; a receiver that is
// not this screen is ignored.
template <class F>
platform::objc::MethodDescription action(const char* selector, F handle) {
    return {selector, platform::objc::imp<void, platform::objc::id>([handle](platform::objc::id self, platform::objc::id sender) {
                if (auto* screen = dynamic_cast<Self*>(self)) handle(*screen, sender);
            }),
            "v@:@"};
}

// Builds on action() for gesture selectors: the sender must be a recogniser as well, otherwise the
// call is dropped, so the handler can take it by reference.
template <class F>
platform::objc::MethodDescription recognizerAction(const char* selector, F handle) {
    return action(selector, [handle](Self& screen, platform::objc::id sender) {
        if (auto* recognizer = dynamic_cast<UIGestureRecognizer*>(sender)) handle(screen, *recognizer);
    });
}

// The switch is converted to its object base before the addresses are compared. A slot whose
// switch has not been created matches no sender.
bool isSender(platform::objc::id sender, const std::shared_ptr<UISwitch>& aSwitch) {
    return aSwitch && sender == static_cast<platform::objc::NSObject*>(aSwitch.get());
}

void logTestMessages() {
    auto& logger = DebugMessageLogger::shared();
    // The shared logger drops what its level set does not hold.
    logger.log("internal ovsLog() test call `default`", logger.defaultLoggerLevel());
    // One message for each named level, so the output shows which of them the logger's current
    // level set lets through.
    logger.log("internal ovsLog() test call with level: .verbose", MessageLoggingLevel::verbose);
    logger.log("internal ovsLog() test call with level: .debug", MessageLoggingLevel::debug);
    logger.log("internal ovsLog() test call with level: .info", MessageLoggingLevel::info);
    logger.log("internal ovsLog() test call with level: .warning", MessageLoggingLevel::warning);
    logger.log("internal ovsLog() test call with level: .error", MessageLoggingLevel::error);
}

// --- The switches ----------------------------------------------------------------------------

/// The request reporter's own store, which holds its debug switch.
UserDefaultsRef reporterStore() {
    // Null when the facade has no request reporter; both users of this function check for that.
    auto reporter = facadeRequestReporter();
    return reporter ? reporter->analyticsDefaults() : nullptr;
}

Value storedBool(bool on) { return Value(on); }

// Shared by the console row's `apply` and `stored`, so the type set in the library and the raw
// value kept in the preferences come from the same mapping.
OVAnalyticsDebugConsoleLoggingType consoleType(bool on) {
    return on ? OVAnalyticsDebugConsoleLoggingType::app : OVAnalyticsDebugConsoleLoggingType::none;
}

/// One switch of the screen: what it shows, where it is kept, and what changing and resetting
/// it do to the library. Loading, refreshing, the change action and the reset walk this table.
struct SwitchRow {
    Self::Switch which;
    const char* title;
    const char* key;           ///< its entry in the library's preferences
    bool (*current)();         ///< the library's state, shown when the view loads
    void (*apply)(bool on);    ///< what a change, and the reset, do to the library
    // The state the reset returns to. It is a function because a row may have to look it up when
    // the reset runs, as the network row does with a setting that falls back to true.
    bool (*resetValue)();
    // The console row needs false here: its key holds the raw number of a logging type, and
    // mirroring would write a plain bool over it.
    bool mirroredOnLoad = true;          ///< loading the view writes `current` under `key`
    Value (*stored)(bool on) = storedBool;  ///< what a change writes under `key`
    void (*afterStore)() = nullptr;      ///< run once a change is written
    bool resetRemovesKey = false;        ///< the reset removes `key`; otherwise it writes its value there
    bool resetClearsAppGroup = false;    ///< the reset first removes `key` from the app-group store too
};

// The order of the rows is the order of the switches on screen and of the steps in a reset.
// `which` picks the slot in `switches_`, so it must be different for each row.
const SwitchRow kSwitchRows[] = {
    {.which = Self::Switch::analytics,
     .title = "Analytics logging",
     .key = Defines::kOVEnableAnalytics,
     .current = [] { return OVAnalytics::isAnalyticsEnabled(); },
     .apply = [](bool on) { OVAnalytics::configSetAnalyticsEnabled(on); },
     .resetValue = [] { return true; }},
    // Off pauses a started reporter only; a paused or never started one stays as it is.
    {.which = Self::Switch::networkMonitoring,
     .title = "Requests logging",
     .key = Defines::kOVEnableNetworkMonitoring,
     .current = [] { return OVAnalytics::isNetworkMonitoringEnabled(); },
     .apply = [](bool on) { OVAnalytics::configSetHTTPReportEnabled(on); },
     .resetValue = [] { return OVAnalytics::boolForKey(kRequestStatLogSetting).value_or(true); }},
    {.which = Self::Switch::analyticsDebug,
     .title = "Analytics debugging",
     .key = Defines::kOVEnableAnalyticsDebugMode,
     .current = [] { return OVAnalytics::isDebugModeEnabled(); },
     .apply = [](bool on) { OVAnalytics::configSetDebugModeEnabled(on); },
     .resetValue = [] { return true; }},
    // Kept in the request reporter's own store as well.
    {.which = Self::Switch::requestsDebug,
     .title = "Requests debugging",
     .key = Defines::kOVEnableRequestsDebug,
     .current =
         [] {
             // Reads as off when there is no reporter or it has no store.
             auto store = reporterStore();
             return store && store->boolForKey(Defines::kOVEnableRequestsDebug);
         },
     .apply =
         [](bool on) {
             // Without a reporter the change reaches only the library's preferences, which
             // settingsChanged() writes afterwards.
             if (auto store = reporterStore()) store->setBool(on, Defines::kOVEnableRequestsDebug);
         },
     .resetValue = [] { return false; },
     .mirroredOnLoad = false,
     .resetRemovesKey = true},
    {.which = Self::Switch::directSend,
     .title = "Direct send",
     .key = Defines::kEnableDirectSend,
     .current = [] { return OVAnalytics::isDirectSendEnabled(); },
     .apply = [](bool on) { OVAnalytics::configSetDirectSendEnabled(on); },
     .resetValue = [] { return false; },
     .resetRemovesKey = true,
     .resetClearsAppGroup = true},
    {.which = Self::Switch::attributesLogging,
     .title = "Attributes logging",
     .key = Defines::kOVEnableAttributesLogging,
     .current = [] { return OVAnalytics::isAttributeLoggingEnabled(); },
     .apply = [](bool on) { OVAnalytics::configSetAttributeLoggingEnabled(on); },
     .resetValue = [] { return false; }},
    // On selects the system log, off a fresh discarding sink; the type is kept as its raw value.
    {.which = Self::Switch::consoleLogging,
     .title = "Console logging",
     .key = Defines::kOVConsoleDebugLogging,
     .current = [] { return OVAnalytics::consoleLoggingType() == OVAnalyticsDebugConsoleLoggingType::app; },
     .apply = [](bool on) { OVAnalytics::configSetDebugConsoleLogging(consoleType(on)); },
     .resetValue = [] { return false; },
     .mirroredOnLoad = false,
     .stored = [](bool on) { return Value(static_cast<unsigned>(consoleType(on))); },
     .afterStore = logTestMessages,
     .resetRemovesKey = true},
};
// Adding a row without raising the count, or the reverse, stops the build. Only the counts are
// compared; that each row has its own enumerator is up to whoever edits the table.
static_assert(std::size(kSwitchRows) == Self::kSwitchCount);

}  // namespace

// A selector passed to addTarget or to a recogniser in this file has to be listed here, or the
// control's message finds no method. The last two use recognizerAction() because their sender is a
// tap recogniser and not a control.
platform::objc::Class* OVAnalyticsViewController::classObject() {
    static auto* cls = platform::objc::Runtime::defineClass(
        "OVTresk.OVAnalyticsViewController", UIViewController::classObject(),
        {action(kSettingsChangedSelector, [](Self& s, platform::objc::id sender) { s.settingsChanged(sender); }),
         action(kExperimentsTappedSelector, [](Self& s, platform::objc::id sender) { s.experimentsTapped(sender); }),
         action(kRevenueEventsTappedSelector, [](Self& s, platform::objc::id sender) { s.revenueEventsTapped(sender); }),
         action(kFlushAllEventsSelector, [](Self& s, platform::objc::id sender) { s.flushAllEvents(sender); }),
         action(kFlushAllNetworkMonitoringSelector, [](Self& s, platform::objc::id sender) { s.flushAllNetworkMonitoring(sender); }),
         action(kResetButtonSelector, [](Self& s, platform::objc::id sender) { s.resetButton(sender); }),
         action(kSendSettingsSelector, [](Self& s, platform::objc::id sender) { s.sendSettings(sender); }),
         action(kAddPickerViewSelector, [](Self& s, platform::objc::id sender) { s.addPickerView(sender); }),
         recognizerAction(kLabelTappedSelector, [](Self& s, UIGestureRecognizer& r) { s.labelTapped(r); }),
         recognizerAction(kCountryCodeChosenSelector, [](Self& s, UIGestureRecognizer& r) { s.countryCodeChosen(r); })});
    return cls;
}

// The service address is only stored here and handed on when the experiments list is opened;
// without a value that list uses its default host.
std::shared_ptr<Self> OVAnalyticsViewController::make(std::optional<platform::foundation::URL> experimentsService) {
    return std::make_shared<Self>(std::move(experimentsService));
}

OVAnalyticsViewController::OVAnalyticsViewController(std::optional<platform::foundation::URL> experimentsService)
    : UIViewController(classObject()), experimentsService_(std::move(experimentsService)) {}

// Works only once a shared_ptr owns the screen, so it must not be called from the constructor.
// Controls that need the screen as their target are therefore wired later, from viewDidLoad() or
// switchFor().
std::shared_ptr<platform::objc::NSObject> OVAnalyticsViewController::self() {
    return std::static_pointer_cast<platform::objc::NSObject>(shared_from_this());
}

// Creates the switch on first use and attaches the change action at that moment, so repeated calls
// return the same control with a single target. The returned reference is to the slot itself.
const std::shared_ptr<UISwitch>& OVAnalyticsViewController::switchFor(Switch which) {
    auto& slot = switches_[static_cast<std::size_t>(which)];
    if (!slot) {
        slot = UISwitch::make();
        slot->addTarget(self(), kSettingsChangedSelector, UIControlEvents::valueChanged);
    }
    return slot;
}

// --- Building the screen -----------------------------------------------------------------------

void OVAnalyticsViewController::loadView() {
    // The scroll view becomes the controller's root view; setupStackView() depends on this when it
    // casts view() back.
    auto scroll = UIScrollView::make();
    scroll->setBackgroundColor(UIColor::white());
    auto insets = scroll->contentInset();
    // Leaves 16 points of space under the last label when scrolled to the end.
    insets.bottom = 16;
    scroll->setContentInset(insets);
    setView(scroll);
}

void OVAnalyticsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle("Analytics Debug UI");
    setupStackView();

    std::vector<std::shared_ptr<UIView>> rows;
    // switchFor() creates the control here, and updateUI() sets its state later in this method.
    for (const auto& row : kSwitchRows) rows.push_back(makeSwitchCell(row.title, switchFor(row.which)));
    rows.push_back(makeCountryCodeCell());
    addViews(rows);
    addButtons({makeButtonCell("Experiments", kExperimentsTappedSelector),
                makeButtonCell("Revenue events", kRevenueEventsTappedSelector),
                makeButtonCell("Flush all events", kFlushAllEventsSelector),
                makeButtonCell("Flush network monitoring", kFlushAllNetworkMonitoringSelector),
                makeButtonCell("Reset defaults", kResetButtonSelector),
                makeButtonCell("Send settings", kSendSettingsSelector)});

    // These captions are starting texts. updateUI() replaces them with "caption: value", but the
    // user ID and segments labels keep theirs when the library has no value.
    const std::pair<const std::shared_ptr<UILabel>*, const char*> captions[] = {
        {&libVersionLabel_, "Lib version"},   {&countryCodeLabel_, "Country Code"},
        {&deviceIDLabel_, "Device ID"},       {&deviceTokenLabel_, "Device token"},
        {&advertisingIDLabel_, "Advertising ID"}, {&userIDLabel_, "User ID"},
        {&involvedExperimentsLabel_, "Involved Experiments"}, {&segmentsLabel_, "Segments"},
    };
    std::vector<std::shared_ptr<UIView>> labels;
    for (const auto& [label, caption] : captions) {
        (*label)->setText(caption);
        (*label)->setNumberOfLines(0);
        (*label)->setFont(UIFont::systemFontOfSize(11));
        labels.push_back(inset(*label, 16, 16, 8, 8));
    }
    addViews(labels);

    // Has to come before updateUI(), which dereferences `analyticsDefaults_` to read the device
    // token.
    setupAnalyticsDefaults();
    updateUI();
    setupCopyToPasteboard();
}

void OVAnalyticsViewController::setupStackView() {
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(view());
    // Without a scroll view as root the stack is not attached to anything, so the rows added later
    // would not show.
    if (!scroll) return;
    scroll->addSubview(stackView_);
    // Otherwise the constraints derived from the view's frame would conflict with the ones
    // activated below.
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& content = scroll->contentLayoutGuide();
    // The four edges tied to the content guide make the stack's height the scrollable height,
    // while the width tied to the frame guide keeps the content as wide as the visible area, so
    // the screen scrolls vertically only.
    NSLayoutConstraint::activate({
        stackView_->widthAnchor().constraintEqualTo(scroll->frameLayoutGuide()->widthAnchor()),
        stackView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        stackView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        stackView_->topAnchor().constraintEqualTo(content->topAnchor()),
        stackView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
    });
    stackView_->setAlignment(UIStackViewAlignment::fill);
    stackView_->setAxis(UILayoutConstraintAxis::vertical);
}

namespace {

/// A 60-point row holding a title and a control side by side.
std::shared_ptr<UIView> makeRow(const std::string& title, const std::shared_ptr<UIView>& control) {
    auto container = UIView::make();
    // The fixed height sits on the container, so switch rows and the country row line up whatever
    // control they hold.
    NSLayoutConstraint::activate({container->heightAnchor().constraintEqualToConstant(60)});
    auto label = UILabel::make();
    label->setText(title);
    auto row = UIStackView::make({inset(label, 8, 8, 0, 0), control});
    row->setAxis(UILayoutConstraintAxis::horizontal);
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinToEdges(container, row);
    return inset(container, 8, 8, 0, 0);
}

}  // namespace

std::shared_ptr<UIView> OVAnalyticsViewController::makeSwitchCell(const std::string& title, const std::shared_ptr<UISwitch>& aSwitch) {
    auto holder = centered(aSwitch);
    // The fixed width gives the switches a common column on the right and leaves the rest of the
    // row to the title.
    NSLayoutConstraint::activate({holder->widthAnchor().constraintEqualToConstant(80)});
    return makeRow(title, holder);
}

std::shared_ptr<UIView> OVAnalyticsViewController::makeCountryCodeCell() {
    // A starting title; updateUI() puts the current country code in its place before the screen is
    // shown.
    countryButton_->setTitle("Button");
    countryButton_->addTarget(self(), kAddPickerViewSelector, UIControlEvents::touchUpInside);
    return makeRow("Country Code", inset(countryButton_, 16, 16, 0, 0));
}

std::shared_ptr<UIView> OVAnalyticsViewController::makeButtonCell(const std::string& title, const char* selector) {
    auto button = UIButton::make(UIButtonType::system);
    button->setTitle(title);
    button->addTarget(self(), selector, UIControlEvents::touchUpInside);
    button->setTitleFont(UIFont::systemFontOfSize(21));
    // Colour components run from 0 to 1, so 239 becomes about 0.937. The ".0" matters: the integer
    // division 239 / 255 would give 0, which is black.
    button->setBackgroundColor(UIColor{239.0 / 255, 239.0 / 255, 244.0 / 255, 1});
    NSLayoutConstraint::activate({button->heightAnchor().constraintEqualToConstant(44)});
    return inset(button, 8, 8, 0, 0);
}

// A hairline that starts 16 points in and runs to the trailing edge.
std::shared_ptr<UIView> OVAnalyticsViewController::makeSeparator() {
    auto separator = UIView::make();
    separator->setBackgroundColor(UIColor::lightGray());
    NSLayoutConstraint::activate({separator->heightAnchor().constraintEqualToConstant(0.5)});
    return inset(separator, 16, 0, 0, 0);
}

// Puts a separator before the first view and after each one, so n views bring n + 1 separators.
// The seven switches and the country row make 8 views and 9 separators, 17 arranged subviews in
// total.
void OVAnalyticsViewController::addViews(const std::vector<std::shared_ptr<UIView>>& views) {
    stackView_->addArrangedSubview(makeSeparator());
    for (const auto& view : views) {
        stackView_->addArrangedSubview(view);
        stackView_->addArrangedSubview(makeSeparator());
    }
}

// The buttons form one inner column with 8-point gaps, added to the main stack as a single item
// and so without separators of its own.
void OVAnalyticsViewController::addButtons(const std::vector<std::shared_ptr<UIView>>& buttons) {
    auto column = UIStackView::make(buttons);
    column->setAxis(UILayoutConstraintAxis::vertical);
    column->setSpacing(8);
    stackView_->addArrangedSubview(inset(column, 16, 16, 16, 16));
}

// --- Reading the library ---------------------------------------------------------------------

void OVAnalyticsViewController::setupAnalyticsDefaults() {
    // Keeps the store for later writes, then brings the mirrored keys into line with the library's
    // live state. Five of the seven rows are written; the requests debugging and console rows opt
    // out.
    analyticsDefaults_ = PlatformUserDefaults::ovanalytics();
    for (const auto& row : kSwitchRows)
        if (row.mirroredOnLoad) analyticsDefaults_->setBool(row.current(), row.key);
}

void OVAnalyticsViewController::updateUI() {
    // Setting a switch from code does not send valueChanged in UIKit, so this does not run
    // settingsChanged() or write anything back.
    for (const auto& row : kSwitchRows) switchFor(row.which)->setOn(row.current());

    libVersionLabel_->setText(std::string("Lib Version: ") + kLibraryVersion);
    countryCodeLabel_->setText("Country Code: " + OVAnalytics::countryCode());
    deviceIDLabel_->setText("Device ID: " + OVAnalytics::deviceID());
    // A missing entry and one that is not a string both show as "n/a".
    auto token = analyticsDefaults_->objectForKey(kLastKnownNotificationTokenKey);
    deviceTokenLabel_->setText("Device token: " + (token && token->isString() ? *token->asString() : std::string("n/a")));
    advertisingIDLabel_->setText("IDFA: " + OVAdvertisingId::idForAdvertisers());
    if (auto userID = OVAnalytics::userID()) userIDLabel_->setText("User ID: " + *userID);
    const auto experiments = OVAnalytics::internalExperiments();
    // A missing experiments list counts as 0.
    involvedExperimentsLabel_->setText("Involved Experiments: " + std::to_string(experiments ? experiments->size() : 0));
    if (auto segments = OVAnalytics::internalSegments()) {
        std::string joined;
        // The comma goes in front of each segment after the first, so "a" and "b" give "a, b" with
        // nothing trailing.
        for (const auto& segment : *segments) joined += (joined.empty() ? "" : ", ") + segment;
        // The line break after the colon is display only: copiedValue() trims it, so copying
        // "Segments:\na, b" gives "a, b".
        segmentsLabel_->setText("Segments:\n" + joined);
        segmentsLabel_->setLineBreakMode(NSLineBreakMode::byWordWrapping);
        segmentsLabel_->setNumberOfLines(0);
    }
    countryButton_->setTitle(OVAnalytics::countryCode());
}

void OVAnalyticsViewController::setupCopyToPasteboard() {
    // Labels ignore touches by default, so interaction must be switched on for the taps to arrive.
    // The library version, country code and experiment count labels are left out and cannot be
    // copied.
    for (const auto& label : {deviceIDLabel_, deviceTokenLabel_, userIDLabel_, advertisingIDLabel_, segmentsLabel_}) {
        label->setUserInteractionEnabled(true);
        // A recogniser belongs to one view at a time, so each label gets its own; labelTapped()
        // uses that view to tell which label was hit.
        auto recognizer = UITapGestureRecognizer::make(self(), kLabelTappedSelector);
        recognizer->setNumberOfTapsRequired(2);
        label->addGestureRecognizer(recognizer);
    }
}

// --- Switches --------------------------------------------------------------------------------

void OVAnalyticsViewController::settingsChanged(id sender) {
    // Finds the row whose switch sent the action, then changes the library, stores the value and
    // runs the follow-up, in that order. A sender that matches no row changes nothing.
    for (const auto& row : kSwitchRows) {
        // Reads the slot directly instead of calling switchFor(), so a lookup never creates a
        // switch.
        const auto& aSwitch = switches_[static_cast<std::size_t>(row.which)];
        if (!isSender(sender, aSwitch)) continue;
        const bool on = aSwitch->isOn();
        row.apply(on);
        // For six rows this is the bool itself; the console row stores the raw number of the
        // logging type instead.
        if (analyticsDefaults_) analyticsDefaults_->setObject(row.stored(on), row.key);
        // Comes last so that the console row's test messages go to the logging type that was just
        // selected.
        if (row.afterStore) row.afterStore();
        return;
    }
}

// --- Buttons ---------------------------------------------------------------------------------

void OVAnalyticsViewController::experimentsTapped(id) {
    auto navigation = navigationController();
    // The list is pushed, so outside a navigation controller the button has no effect.
    if (!navigation) return;
    navigation->pushViewController(OVAnalyticsExperimentsTableViewController::make(experimentsService_), true);
}

// A new screen is made for each tap, so its snapshot includes the records collected up to that
// moment.
void OVAnalyticsViewController::revenueEventsTapped(id) { show(OVAnalyticsRevenueEventsViewController::make(), shared_from_this()); }

// Asks for an immediate upload with limit checking turned off. Nothing happens when the facade has
// no events sender.
void OVAnalyticsViewController::flushAllEvents(id) {
    // The sender hands the upload to its own queue and returns.
    if (auto sender = facadeEventsSender()) sender->sendImmediatelyNeedsLimitChecking(false);
}

void OVAnalyticsViewController::flushAllNetworkMonitoring(id) {
    // Network reports have a sender of their own, separate from the one flushAllEvents() uses, so
    // the reporter and its sender are both checked.
    auto reporter = facadeRequestReporter();
    if (reporter && reporter->eventsSender()) reporter->eventsSender()->sendImmediatelyNeedsLimitChecking(false);
}

// Asks before resetting. "NO" has no handler and simply closes the alert; the work is done in
// resetDefaults().
void OVAnalyticsViewController::resetButton(id) {
    auto alert = UIAlertController::make("", "Do you really want to reset?", UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::make("NO", UIAlertActionStyle::defaultStyle));
    // Captured weakly so that the alert's action does not keep the screen alive. If the screen is
    // gone, lock() yields null and resetDefaults() gets no screen.
    std::weak_ptr<Self> weakSelf = std::static_pointer_cast<Self>(shared_from_this());
    alert->addAction(UIAlertAction::make("YES", UIAlertActionStyle::defaultStyle, [weakSelf](const UIAlertAction&) {
        // The facade is reset also when the screen has gone meanwhile.
        resetDefaults(weakSelf.lock().get());
    }));
    present(alert, true);
}

// Clears the forced experiment variants, then takes each switch row through its reset: the
// control, the app-group entry, the library and the stored key. For direct send that means switch
// off, group entry removed, library set to false, own key removed.
void OVAnalyticsViewController::resetDefaults(OVAnalyticsViewController* screen) {
    // Without the screen, only the library's steps run.
    const UserDefaultsRef defaults = screen ? screen->analyticsDefaults_ : nullptr;
    if (defaults) {
        // The variants a tester forced.
        for (const char* key : {kChangedExperimentVariantKey, kSettingsWithSelectedVariantKey, kExperimentsKey})
            defaults->removeObjectForKey(key);
    }
    for (const auto& row : kSwitchRows) {
        // Worked out once, before anything of this row is changed, and then used for the switch,
        // the library and the stored value, so the three agree.
        const bool on = row.resetValue();
        // Moves the control without firing its change action; the library and the store are
        // updated explicitly below.
        if (screen) screen->switchFor(row.which)->setOn(on);
        if (row.resetClearsAppGroup) {
            if (auto group = facadeAppGroupStore()) group->removeObjectForKey(row.key);
        }
        row.apply(on);
        // With no screen, or one whose store was not opened yet, the library is still reset but
        // the preferences keep their entries.
        if (!defaults) continue;
        // Follows apply(), so the reset has the last word on what is kept under the key. Analytics
        // logging ends up stored as true, while direct send ends up with no entry at all.
        if (row.resetRemovesKey) {
            defaults->removeObjectForKey(row.key);
        } else {
            defaults->setBool(on, row.key);
        }
    }
}

void OVAnalyticsViewController::sendSettings(id) {
    // There are three outcomes: a mail with the settings attached, a notice that there are no
    // settings, or a notice that mail is not set up. The cache is not read at all when mail cannot
    // be sent.
    const bool canSendMail = MFMailComposeViewController::canSendMail();
    std::optional<platform::foundation::Dictionary> cache;
    if (canSendMail) {
        if (auto handler = facadeSettingsHandler()) cache = handler->settingsCache();  // taken under the handler's lock
    }
    if (cache) {
        // If the settings cannot be turned into JSON, control falls through to the same alert as
        // for a missing cache. The cache is moved from here and not used again.
        if (auto data = platform::foundation::JSONSerialization::data(Value(std::move(*cache)))) {
            auto composer = MFMailComposeViewController::make();
            // shared_from_this() yields a base pointer that is unrelated to the delegate
            // interface, so it is first cast down to this class and from there to the delegate.
            composer->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(
                std::static_pointer_cast<Self>(shared_from_this())));
            composer->setSubject("Orvanta Main Settings");
            composer->setMessageBody("Here are your settings", false);
            composer->addAttachmentData(data.value(), "application/json", "ov_settings.json");
            present(composer, true);
            return;
        }
    }
    // Tells a missing cache apart from a device without a mail account, since the tester has to
    // act differently on each.
    if (canSendMail) {
        showAlert(shared_from_this(), "No Settings", "There are no settings from server.", nullptr);
    } else {
        showAlert(shared_from_this(), "Mail composer isn't set up", "Please set up your mail composer", nullptr);
    }
}

// Closes the composer whatever the result was: sent, saved, cancelled or failed.
void OVAnalyticsViewController::mailComposeControllerDidFinishWith(MFMailComposeViewController&, MFMailComposeResult,
                                                                   const std::optional<platform::foundation::Error>&) {
    dismiss(true);
}

// --- Copying a value -------------------------------------------------------------------------

std::optional<std::string> OVAnalyticsViewController::copiedValue(const std::optional<std::string>& text) {
    // Null means the label had no text, which labelTapped() treats differently from an empty
    // value. "User ID: a:b" gives "a:b", and text without a colon is returned whole apart from the
    // trimming.
    if (!text) return std::nullopt;
    // After the first ":" only: a user id or segment holding ":" is copied whole.
    std::string_view value(*text);
    if (auto colon = value.find(':'); colon != std::string_view::npos) value.remove_prefix(colon + 1);
    constexpr std::string_view kBlanks = " \t\n\r\v\f";
    const auto first = value.find_first_not_of(kBlanks);
    // Nothing but blanks gives an empty string, not null. Returning here also keeps npos out of
    // the substring call below, which would throw.
    if (first == std::string_view::npos) return std::string();
    // The length runs from the first to the last non-blank character inclusive: for " US " these
    // are at 1 and 2, so 2 - 1 + 1 = 2 characters are kept.
    value = value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
    return std::string(value);
}

void OVAnalyticsViewController::labelTapped(UIGestureRecognizer& recognizer) {
    // The recogniser's view is the label that was tapped, so one handler serves all five labels.
    auto label = std::dynamic_pointer_cast<UILabel>(recognizer.view());
    if (!label) return;
    if (auto value = copiedValue(label->text())) {
        UIPasteboard::generalPasteboard().setString(std::move(*value));
    } else {
        // A label without text empties the pasteboard, so an older value is not mistaken for the
        // copied one.
        UIPasteboard::generalPasteboard().setItems({});
    }
    showAlert(shared_from_this(), std::nullopt, "Value was copied", nullptr);
}

// --- Country picker --------------------------------------------------------------------------

void OVAnalyticsViewController::addPickerView(id) {
    // One picker at a time: a second tap on the button while it is open does nothing.
    if (countryCodePicker_) return;
    const auto frame = view()->frame();
    // For a view 844 points high the picker starts at 844 - 260 = 584 and ends at 884.
    auto picker = CountryCodePicker::make(CGRect{{0, frame.size.height - kPickerRise}, {frame.size.width, kPickerHeight}});
    picker->setDelegate(std::static_pointer_cast<CountryCodePickerDelegate>(std::static_pointer_cast<Self>(shared_from_this())));
    countryCodePicker_ = picker;
    // Placed in the window, so it stays put while the view scrolls. It also does not go away with
    // this view, which is why removePicker() has to detach it.
    if (auto window = UIApplication::shared().keyWindow()) window->addSubview(picker);
    // A tap on the screen's own view closes the picker. Taps on the picker itself do not count,
    // since it is not inside that view.
    pickerDismissal_ = UITapGestureRecognizer::make(self(), kCountryCodeChosenSelector);
    view()->addGestureRecognizer(pickerDismissal_);
}

// Serves both the dismissing tap and the screen going away. Each part is checked before it is
// removed, so a call with no picker open has no effect, and clearing `countryCodePicker_` lets
// addPickerView() open a new one.
void OVAnalyticsViewController::removePicker() {
    // The dismissal recogniser goes with the picker, so that later taps reach the screen.
    if (pickerDismissal_) {
        if (auto owner = pickerDismissal_->view()) owner->removeGestureRecognizer(pickerDismissal_);
        pickerDismissal_.reset();
    }
    if (countryCodePicker_) countryCodePicker_->removeFromSuperview();
    countryCodePicker_.reset();
}

void OVAnalyticsViewController::countryCodeChosen(UIGestureRecognizer&) { removePicker(); }

// Without this, a picker left open would stay in the window on top of the next screen.
void OVAnalyticsViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    removePicker();
}

// Choosing a code does not close the picker, so a tester can pick several in a row and each is
// reported to the location resolver. With no resolver, only the button's title changes.
void OVAnalyticsViewController::didSelectCountryCode(const std::string& countryCode) {
    countryButton_->setTitle(countryCode);
    if (auto resolver = facadeLocationResolver()) resolver->didReceiveCountryCode(countryCode);
}

}  // namespace tresk
