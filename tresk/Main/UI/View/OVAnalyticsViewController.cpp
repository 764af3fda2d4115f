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
    return wrapped(view, leading, -trailing, bottom, -top);
}

template <class F>
platform::objc::MethodDescription action(const char* selector, F handle) {
    return {selector, platform::objc::imp<void, platform::objc::id>([handle](platform::objc::id self, platform::objc::id sender) {
                if (auto* screen = dynamic_cast<Self*>(self)) handle(*screen, sender);
            }),
            "v@:@"};
}

template <class F>
platform::objc::MethodDescription recognizerAction(const char* selector, F handle) {
    return action(selector, [handle](Self& screen, platform::objc::id sender) {
        if (auto* recognizer = dynamic_cast<UIGestureRecognizer*>(sender)) handle(screen, *recognizer);
    });
}

bool isSender(platform::objc::id sender, const std::shared_ptr<UISwitch>& aSwitch) {
    return aSwitch && sender == static_cast<platform::objc::NSObject*>(aSwitch.get());
}

void logTestMessages() {
    auto& logger = DebugMessageLogger::shared();
    // The shared logger drops what its level set does not hold.
    logger.log("internal ovsLog() test call `default`", logger.defaultLoggerLevel());
    logger.log("internal ovsLog() test call with level: .verbose", MessageLoggingLevel::verbose);
    logger.log("internal ovsLog() test call with level: .debug", MessageLoggingLevel::debug);
    logger.log("internal ovsLog() test call with level: .info", MessageLoggingLevel::info);
    logger.log("internal ovsLog() test call with level: .warning", MessageLoggingLevel::warning);
    logger.log("internal ovsLog() test call with level: .error", MessageLoggingLevel::error);
}

}  // namespace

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

std::shared_ptr<Self> OVAnalyticsViewController::make(std::optional<platform::foundation::URL> experimentsService) {
    return std::make_shared<Self>(std::move(experimentsService));
}

OVAnalyticsViewController::OVAnalyticsViewController(std::optional<platform::foundation::URL> experimentsService)
    : UIViewController(classObject()), experimentsService_(std::move(experimentsService)) {}

std::shared_ptr<platform::objc::NSObject> OVAnalyticsViewController::self() {
    return std::static_pointer_cast<platform::objc::NSObject>(shared_from_this());
}

const std::shared_ptr<UISwitch>& OVAnalyticsViewController::makeSwitch(std::shared_ptr<UISwitch>& slot) {
    if (!slot) {
        slot = UISwitch::make();
        slot->addTarget(self(), kSettingsChangedSelector, UIControlEvents::valueChanged);
    }
    return slot;
}

// --- Building the screen -----------------------------------------------------------------------

void OVAnalyticsViewController::loadView() {
    auto scroll = UIScrollView::make();
    scroll->setBackgroundColor(UIColor::white());
    auto insets = scroll->contentInset();
    insets.bottom = 16;
    scroll->setContentInset(insets);
    setView(scroll);
}

void OVAnalyticsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle("Analytics Debug UI");
    setupStackView();

    addViews({makeSwitchCell("Analytics logging", analyticsSwitch()),
              makeSwitchCell("Requests logging", networkMonitoringSwitch()),
              makeSwitchCell("Analytics debugging", analyticsDebugSwitch()),
              makeSwitchCell("Requests debugging", requestsDebugSwitch()),
              makeSwitchCell("Direct send", directSendSwitch()),
              makeSwitchCell("Attributes logging", attributesLoggingSwitch()),
              makeSwitchCell("Console logging", consoleLoggingSwitch()),
              makeCountryCodeCell()});
    addButtons({makeButtonCell("Experiments", kExperimentsTappedSelector),
                makeButtonCell("Revenue events", kRevenueEventsTappedSelector),
                makeButtonCell("Flush all events", kFlushAllEventsSelector),
                makeButtonCell("Flush network monitoring", kFlushAllNetworkMonitoringSelector),
                makeButtonCell("Reset defaults", kResetButtonSelector),
                makeButtonCell("Send settings", kSendSettingsSelector)});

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

    setupAnalyticsDefaults();
    updateUI();
    setupCopyToPasteboard();
}

void OVAnalyticsViewController::setupStackView() {
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(view());
    if (!scroll) return;
    scroll->addSubview(stackView_);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& content = scroll->contentLayoutGuide();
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
    NSLayoutConstraint::activate({holder->widthAnchor().constraintEqualToConstant(80)});
    return makeRow(title, holder);
}

std::shared_ptr<UIView> OVAnalyticsViewController::makeCountryCodeCell() {
    countryButton_->setTitle("Button");
    countryButton_->addTarget(self(), kAddPickerViewSelector, UIControlEvents::touchUpInside);
    return makeRow("Country Code", inset(countryButton_, 16, 16, 0, 0));
}

std::shared_ptr<UIView> OVAnalyticsViewController::makeButtonCell(const std::string& title, const char* selector) {
    auto button = UIButton::make(UIButtonType::system);
    button->setTitle(title);
    button->addTarget(self(), selector, UIControlEvents::touchUpInside);
    button->setTitleFont(UIFont::systemFontOfSize(21));
    button->setBackgroundColor(UIColor{239.0 / 255, 239.0 / 255, 244.0 / 255, 1});
    NSLayoutConstraint::activate({button->heightAnchor().constraintEqualToConstant(44)});
    return inset(button, 8, 8, 0, 0);
}

std::shared_ptr<UIView> OVAnalyticsViewController::makeSeparator() {
    auto separator = UIView::make();
    separator->setBackgroundColor(UIColor::lightGray());
    NSLayoutConstraint::activate({separator->heightAnchor().constraintEqualToConstant(0.5)});
    return inset(separator, 16, 0, 0, 0);
}

void OVAnalyticsViewController::addViews(const std::vector<std::shared_ptr<UIView>>& views) {
    stackView_->addArrangedSubview(makeSeparator());
    for (const auto& view : views) {
        stackView_->addArrangedSubview(view);
        stackView_->addArrangedSubview(makeSeparator());
    }
}

void OVAnalyticsViewController::addButtons(const std::vector<std::shared_ptr<UIView>>& buttons) {
    auto column = UIStackView::make(buttons);
    column->setAxis(UILayoutConstraintAxis::vertical);
    column->setSpacing(8);
    stackView_->addArrangedSubview(inset(column, 16, 16, 16, 16));
}

// --- Reading the library ---------------------------------------------------------------------

void OVAnalyticsViewController::setupAnalyticsDefaults() {
    analyticsDefaults_ = PlatformUserDefaults::ovanalytics();
    analyticsDefaults_->setBool(OVAnalytics::isAnalyticsEnabled(), Defines::kOVEnableAnalytics);
    analyticsDefaults_->setBool(OVAnalytics::isDebugModeEnabled(), Defines::kOVEnableAnalyticsDebugMode);
    analyticsDefaults_->setBool(OVAnalytics::isNetworkMonitoringEnabled(), Defines::kOVEnableNetworkMonitoring);
    analyticsDefaults_->setBool(OVAnalytics::isDirectSendEnabled(), Defines::kEnableDirectSend);
    analyticsDefaults_->setBool(OVAnalytics::isAttributeLoggingEnabled(), Defines::kOVEnableAttributesLogging);
}

void OVAnalyticsViewController::updateUI() {
    analyticsSwitch()->setOn(OVAnalytics::isAnalyticsEnabled());
    networkMonitoringSwitch()->setOn(OVAnalytics::isNetworkMonitoringEnabled());
    analyticsDebugSwitch()->setOn(OVAnalytics::isDebugModeEnabled());
    auto reporter = facadeRequestReporter();
    requestsDebugSwitch()->setOn(reporter && reporter->analyticsDefaults() &&
                                 reporter->analyticsDefaults()->boolForKey(Defines::kOVEnableRequestsDebug));
    directSendSwitch()->setOn(OVAnalytics::isDirectSendEnabled());
    attributesLoggingSwitch()->setOn(OVAnalytics::isAttributeLoggingEnabled());
    consoleLoggingSwitch()->setOn(OVAnalytics::consoleLoggingType() == OVAnalyticsDebugConsoleLoggingType::app);

    libVersionLabel_->setText(std::string("Lib Version: ") + kLibraryVersion);
    countryCodeLabel_->setText("Country Code: " + OVAnalytics::countryCode());
    deviceIDLabel_->setText("Device ID: " + OVAnalytics::deviceID());
    auto token = analyticsDefaults_->objectForKey(kLastKnownNotificationTokenKey);
    deviceTokenLabel_->setText("Device token: " + (token && token->isString() ? *token->asString() : std::string("n/a")));
    advertisingIDLabel_->setText("IDFA: " + OVAdvertisingId::idForAdvertisers());
    if (auto userID = OVAnalytics::userID()) userIDLabel_->setText("User ID: " + *userID);
    const auto experiments = OVAnalytics::internalExperiments();
    involvedExperimentsLabel_->setText("Involved Experiments: " + std::to_string(experiments ? experiments->size() : 0));
    if (auto segments = OVAnalytics::internalSegments()) {
        std::string joined;
        for (const auto& segment : *segments) joined += (joined.empty() ? "" : ", ") + segment;
        segmentsLabel_->setText("Segments:\n" + joined);
        segmentsLabel_->setLineBreakMode(NSLineBreakMode::byWordWrapping);
        segmentsLabel_->setNumberOfLines(0);
    }
    countryButton_->setTitle(OVAnalytics::countryCode());
}

void OVAnalyticsViewController::setupCopyToPasteboard() {
    for (const auto& label : {deviceIDLabel_, deviceTokenLabel_, userIDLabel_, advertisingIDLabel_, segmentsLabel_}) {
        label->setUserInteractionEnabled(true);
        auto recognizer = UITapGestureRecognizer::make(self(), kLabelTappedSelector);
        recognizer->setNumberOfTapsRequired(2);
        label->addGestureRecognizer(recognizer);
    }
}

// --- Switches --------------------------------------------------------------------------------

void OVAnalyticsViewController::store(const std::shared_ptr<UISwitch>& aSwitch, const char* key) {
    if (analyticsDefaults_) analyticsDefaults_->setBool(aSwitch->isOn(), key);
}

void OVAnalyticsViewController::settingsChanged(id sender) {
    if (isSender(sender, analyticsSwitch_)) {
        OVAnalytics::configSetAnalyticsEnabled(analyticsSwitch_->isOn());
        store(analyticsSwitch_, Defines::kOVEnableAnalytics);
    } else if (isSender(sender, networkMonitoringSwitch_)) {
        // Off pauses a started reporter only; a paused or never started one stays as it is.
        if (networkMonitoringSwitch_->isOn()) {
            OVAnalytics::enableHTTPReport();
        } else {
            OVAnalytics::disableHTTPReport();
        }
        store(networkMonitoringSwitch_, Defines::kOVEnableNetworkMonitoring);
    } else if (isSender(sender, analyticsDebugSwitch_)) {
        if (analyticsDebugSwitch_->isOn()) {
            OVAnalytics::enableDebugMode();
        } else {
            OVAnalytics::disableDebugMode();
        }
        store(analyticsDebugSwitch_, Defines::kOVEnableAnalyticsDebugMode);
    } else if (isSender(sender, requestsDebugSwitch_)) {
        if (auto reporter = facadeRequestReporter(); reporter && reporter->analyticsDefaults())
            reporter->analyticsDefaults()->setBool(requestsDebugSwitch_->isOn(), Defines::kOVEnableRequestsDebug);
        store(requestsDebugSwitch_, Defines::kOVEnableRequestsDebug);
    } else if (isSender(sender, directSendSwitch_)) {
        OVAnalytics::configSetDirectSendEnabled(directSendSwitch_->isOn());
        store(directSendSwitch_, Defines::kEnableDirectSend);
    } else if (isSender(sender, attributesLoggingSwitch_)) {
        OVAnalytics::configSetAttributeLoggingEnabled(attributesLoggingSwitch_->isOn());
        store(attributesLoggingSwitch_, Defines::kOVEnableAttributesLogging);
    } else if (isSender(sender, consoleLoggingSwitch_)) {
        const auto type = consoleLoggingSwitch_->isOn() ? OVAnalyticsDebugConsoleLoggingType::app : OVAnalyticsDebugConsoleLoggingType::none;
        OVAnalytics::configSetDebugConsoleLogging(type);  // the facade's type and the shared logger's sink
        if (analyticsDefaults_) analyticsDefaults_->setObject(Value(static_cast<unsigned>(type)), Defines::kOVConsoleDebugLogging);
        logTestMessages();
    }
}

// --- Buttons ---------------------------------------------------------------------------------

void OVAnalyticsViewController::experimentsTapped(id) {
    auto navigation = navigationController();
    if (!navigation) return;
    navigation->pushViewController(OVAnalyticsExperimentsTableViewController::make(experimentsService_), true);
}

void OVAnalyticsViewController::revenueEventsTapped(id) { show(OVAnalyticsRevenueEventsViewController::make(), shared_from_this()); }

void OVAnalyticsViewController::flushAllEvents(id) {
    // The sender hands the upload to its own queue and returns.
    if (auto sender = facadeEventsSender()) sender->sendImmediatelyNeedsLimitChecking(false);
}

void OVAnalyticsViewController::flushAllNetworkMonitoring(id) {
    auto reporter = facadeRequestReporter();
    if (reporter && reporter->eventsSender()) reporter->eventsSender()->sendImmediatelyNeedsLimitChecking(false);
}

void OVAnalyticsViewController::resetButton(id) {
    auto alert = UIAlertController::make("", "Do you really want to reset?", UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::make("NO", UIAlertActionStyle::defaultStyle));
    std::weak_ptr<Self> weakSelf = std::static_pointer_cast<Self>(shared_from_this());
    alert->addAction(UIAlertAction::make("YES", UIAlertActionStyle::defaultStyle, [weakSelf](const UIAlertAction&) {
        // The facade is reset also when the screen has gone meanwhile.
        resetDefaults(weakSelf.lock().get());
    }));
    present(alert, true);
}

void OVAnalyticsViewController::resetDefaults(OVAnalyticsViewController* screen) {
    // Without the screen, only the facade's steps run.
    const UserDefaultsRef defaults = screen ? screen->analyticsDefaults_ : nullptr;
    auto remove = [&](const char* key) {
        if (defaults) defaults->removeObjectForKey(key);
    };
    auto set = [&](std::shared_ptr<UISwitch> OVAnalyticsViewController::*aSwitch, bool on) {
        if (screen) screen->makeSwitch(screen->*aSwitch)->setOn(on);
    };
    auto write = [&](bool value, const char* key) {
        if (defaults) defaults->setBool(value, key);
    };

    remove(kChangedExperimentVariantKey);
    remove(kSettingsWithSelectedVariantKey);
    remove(kExperimentsKey);

    set(&Self::analyticsSwitch_, true);
    OVAnalytics::configSetAnalyticsEnabled(true);
    write(true, Defines::kOVEnableAnalytics);

    const bool monitoring = OVAnalytics::boolForKey(kRequestStatLogSetting).value_or(true);
    set(&Self::networkMonitoringSwitch_, monitoring);
    OVAnalytics::configSetHTTPReportEnabled(monitoring);
    write(monitoring, Defines::kOVEnableNetworkMonitoring);

    set(&Self::analyticsDebugSwitch_, true);
    OVAnalytics::configSetDebugModeEnabled(true);
    write(true, Defines::kOVEnableAnalyticsDebugMode);

    set(&Self::requestsDebugSwitch_, false);
    if (auto reporter = facadeRequestReporter(); reporter && reporter->analyticsDefaults())
        reporter->analyticsDefaults()->setBool(false, Defines::kOVEnableRequestsDebug);
    remove(Defines::kOVEnableRequestsDebug);

    set(&Self::directSendSwitch_, false);
    if (auto group = facadeAppGroupStore()) group->removeObjectForKey(Defines::kEnableDirectSend);
    OVAnalytics::configSetDirectSendEnabled(false);
    remove(Defines::kEnableDirectSend);

    set(&Self::attributesLoggingSwitch_, false);
    OVAnalytics::configSetAttributeLoggingEnabled(false);
    write(false, Defines::kOVEnableAttributesLogging);

    set(&Self::consoleLoggingSwitch_, false);
    OVAnalytics::configSetDebugConsoleLogging(OVAnalyticsDebugConsoleLoggingType::none);  // a fresh discarding sink
    remove(Defines::kOVConsoleDebugLogging);
}

void OVAnalyticsViewController::sendSettings(id) {
    const bool canSendMail = MFMailComposeViewController::canSendMail();
    std::optional<platform::foundation::Dictionary> cache;
    if (canSendMail) {
        if (auto handler = facadeSettingsHandler()) cache = handler->settingsCache();  // taken under the handler's lock
    }
    if (cache) {
        if (auto data = platform::foundation::JSONSerialization::data(Value(std::move(*cache)))) {
            auto composer = MFMailComposeViewController::make();
            composer->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(
                std::static_pointer_cast<Self>(shared_from_this())));
            composer->setSubject("Orvanta Main Settings");
            composer->setMessageBody("Here are your settings", false);
            composer->addAttachmentData(data.value(), "application/json", "ov_settings.json");
            present(composer, true);
            return;
        }
    }
    if (canSendMail) {
        showAlert(shared_from_this(), "No Settings", "There are no settings from server.", nullptr);
    } else {
        showAlert(shared_from_this(), "Mail composer isn't set up", "Please set up your mail composer", nullptr);
    }
}

void OVAnalyticsViewController::mailComposeControllerDidFinishWith(MFMailComposeViewController&, MFMailComposeResult,
                                                                   const std::optional<platform::foundation::Error>&) {
    dismiss(true);
}

// --- Copying a value -------------------------------------------------------------------------

std::optional<std::string> OVAnalyticsViewController::copiedValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // After the first ":" only: a user id or segment holding ":" is copied whole.
    std::string_view value(*text);
    if (auto colon = value.find(':'); colon != std::string_view::npos) value.remove_prefix(colon + 1);
    constexpr std::string_view kBlanks = " \t\n\r\v\f";
    const auto first = value.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string();
    value = value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
    return std::string(value);
}

void OVAnalyticsViewController::labelTapped(UIGestureRecognizer& recognizer) {
    auto label = std::dynamic_pointer_cast<UILabel>(recognizer.view());
    if (!label) return;
    if (auto value = copiedValue(label->text())) {
        UIPasteboard::generalPasteboard().setString(std::move(*value));
    } else {
        UIPasteboard::generalPasteboard().setItems({});
    }
    showAlert(shared_from_this(), std::nullopt, "Value was copied", nullptr);
}

// --- Country picker --------------------------------------------------------------------------

void OVAnalyticsViewController::addPickerView(id) {
    if (countryCodePicker_) return;
    const auto frame = view()->frame();
    auto picker = CountryCodePicker::make(CGRect{{0, frame.size.height - kPickerRise}, {frame.size.width, kPickerHeight}});
    picker->setDelegate(std::static_pointer_cast<CountryCodePickerDelegate>(std::static_pointer_cast<Self>(shared_from_this())));
    countryCodePicker_ = picker;
    if (auto window = UIApplication::shared().keyWindow()) window->addSubview(picker);
    pickerDismissal_ = UITapGestureRecognizer::make(self(), kCountryCodeChosenSelector);
    view()->addGestureRecognizer(pickerDismissal_);
}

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

void OVAnalyticsViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    removePicker();
}

void OVAnalyticsViewController::didSelectCountryCode(const std::string& countryCode) {
    countryButton_->setTitle(countryCode);
    if (auto resolver = facadeLocationResolver()) resolver->didReceiveCountryCode(countryCode);
}

}  // namespace tresk
