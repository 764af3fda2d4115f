#pragma once
// The debug console's root screen: switches for the library's features (each changes the
// facade at once and is kept in the library's preferences, read again at the next start),
// the library's identity values (a double tap copies the copyable ones), a country-code
// override, and buttons that open the experiments and revenue screens, flush both upload
// queues, reset the debug switches and mail the cached settings. Everything runs on the main
// thread; the flushes hand the work to the senders' own queues.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.hpp"
#include "platform/uikit/MFMailComposeViewControllerDelegate.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIGestureRecognizer.hpp"
#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UIStackView.hpp"
#include "platform/uikit/UISwitch.hpp"
#include "platform/uikit/UITapGestureRecognizer.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/CountryCodePicker.hpp"
#include "tresk/Main/CountryCodePickerDelegate.hpp"

namespace tresk {

class OVAnalyticsViewController : public platform::uikit::UIViewController,
                                  public platform::uikit::MFMailComposeViewControllerDelegate,
                                  public CountryCodePickerDelegate {
public:
    using UISwitch = platform::uikit::UISwitch;
    using UILabel = platform::uikit::UILabel;
    using id = platform::objc::id;

    // The actions' runtime selectors.
    static constexpr const char* kSettingsChangedSelector = "settingsChanged:";
    static constexpr const char* kExperimentsTappedSelector = "experimentsTapped:";
    static constexpr const char* kRevenueEventsTappedSelector = "revenueEventsTapped:";
    static constexpr const char* kFlushAllEventsSelector = "flushAllEvents:";
    static constexpr const char* kFlushAllNetworkMonitoringSelector = "flushAllNetworkMonitoring:";
    static constexpr const char* kResetButtonSelector = "resetButton:";
    static constexpr const char* kSendSettingsSelector = "sendSettings:";
    static constexpr const char* kAddPickerViewSelector = "addPickerView:";
    static constexpr const char* kLabelTappedSelector = "labelTappedWithRecognizer:";
    static constexpr const char* kCountryCodeChosenSelector = "countryCodeChosenWithRecognizer:";

    /// The switches, in the order the screen shows them; what each does is one row of the
    /// table in the source.
    enum class Switch { analytics, networkMonitoring, analyticsDebug, requestsDebug, directSend, attributesLogging, consoleLogging };
    static constexpr std::size_t kSwitchCount = 7;

    static platform::objc::Class* classObject();
    /// The screen as the facade opens it.
    static std::shared_ptr<OVAnalyticsViewController> make() { return make(std::nullopt); }
    /// `experimentsService` replaces the scheme, host and port of the experiments list it opens
    /// (a local server).
    static std::shared_ptr<OVAnalyticsViewController> make(std::optional<platform::foundation::URL> experimentsService);
    explicit OVAnalyticsViewController(std::optional<platform::foundation::URL> experimentsService);

    /// None until the view loads.
    const UserDefaultsRef& analyticsDefaults() const { return analyticsDefaults_; }
    /// The picker while it is up.
    const std::shared_ptr<CountryCodePicker>& countryCodePicker() const { return countryCodePicker_; }

    /// A switch, made on first use; the same one on every later read.
    const std::shared_ptr<UISwitch>& switchFor(Switch which);
    const std::shared_ptr<UISwitch>& analyticsSwitch() { return switchFor(Switch::analytics); }
    const std::shared_ptr<UISwitch>& networkMonitoringSwitch() { return switchFor(Switch::networkMonitoring); }
    const std::shared_ptr<UISwitch>& analyticsDebugSwitch() { return switchFor(Switch::analyticsDebug); }
    const std::shared_ptr<UISwitch>& requestsDebugSwitch() { return switchFor(Switch::requestsDebug); }
    const std::shared_ptr<UISwitch>& directSendSwitch() { return switchFor(Switch::directSend); }
    const std::shared_ptr<UISwitch>& attributesLoggingSwitch() { return switchFor(Switch::attributesLogging); }
    const std::shared_ptr<UISwitch>& consoleLoggingSwitch() { return switchFor(Switch::consoleLogging); }

    const std::shared_ptr<UILabel>& libVersionLabel() const { return libVersionLabel_; }
    const std::shared_ptr<UILabel>& countryCodeLabel() const { return countryCodeLabel_; }
    const std::shared_ptr<UILabel>& deviceIDLabel() const { return deviceIDLabel_; }
    const std::shared_ptr<UILabel>& deviceTokenLabel() const { return deviceTokenLabel_; }
    const std::shared_ptr<UILabel>& advertisingIDLabel() const { return advertisingIDLabel_; }
    const std::shared_ptr<UILabel>& userIDLabel() const { return userIDLabel_; }
    const std::shared_ptr<UILabel>& involvedExperimentsLabel() const { return involvedExperimentsLabel_; }
    const std::shared_ptr<UILabel>& segmentsLabel() const { return segmentsLabel_; }
    const std::shared_ptr<platform::uikit::UIButton>& countryButton() const { return countryButton_; }
    const std::shared_ptr<platform::uikit::UIStackView>& stackView() const { return stackView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // Actions.
    void settingsChanged(id sender);
    void experimentsTapped(id sender);
    void revenueEventsTapped(id sender);
    void flushAllEvents(id sender);
    void flushAllNetworkMonitoring(id sender);
    void resetButton(id sender);
    void sendSettings(id sender);
    void addPickerView(id sender);
    void labelTapped(platform::uikit::UIGestureRecognizer& recognizer);
    void countryCodeChosen(platform::uikit::UIGestureRecognizer& recognizer);

    void mailComposeControllerDidFinishWith(platform::uikit::MFMailComposeViewController& controller,
                                            platform::uikit::MFMailComposeResult result,
                                            const std::optional<platform::foundation::Error>& error) override;
    void didSelectCountryCode(const std::string& countryCode) override;

    /// What a double tap copies from a label's text: what follows the first ":", trimmed, or
    /// the whole text when it has none.
    static std::optional<std::string> copiedValue(const std::optional<std::string>& text);

private:
    std::shared_ptr<platform::objc::NSObject> self();

    void setupStackView();
    std::shared_ptr<platform::uikit::UIView> makeSwitchCell(const std::string& title, const std::shared_ptr<UISwitch>& aSwitch);
    std::shared_ptr<platform::uikit::UIView> makeCountryCodeCell();
    std::shared_ptr<platform::uikit::UIView> makeButtonCell(const std::string& title, const char* selector);
    std::shared_ptr<platform::uikit::UIView> makeSeparator();
    void addViews(const std::vector<std::shared_ptr<platform::uikit::UIView>>& views);
    void addButtons(const std::vector<std::shared_ptr<platform::uikit::UIView>>& buttons);
    void setupAnalyticsDefaults();
    void updateUI();
    void setupCopyToPasteboard();
    /// The reset's steps; those of the screen are skipped when it is gone (nullptr).
    static void resetDefaults(OVAnalyticsViewController* screen);
    void removePicker();

    std::optional<platform::foundation::URL> experimentsService_;
    UserDefaultsRef analyticsDefaults_;
    std::shared_ptr<CountryCodePicker> countryCodePicker_;
    std::shared_ptr<platform::uikit::UITapGestureRecognizer> pickerDismissal_;

    std::array<std::shared_ptr<UISwitch>, kSwitchCount> switches_;  // by `Switch`

    const std::shared_ptr<UILabel> libVersionLabel_ = UILabel::make();
    const std::shared_ptr<UILabel> countryCodeLabel_ = UILabel::make();
    const std::shared_ptr<UILabel> deviceIDLabel_ = UILabel::make();
    const std::shared_ptr<UILabel> deviceTokenLabel_ = UILabel::make();
    const std::shared_ptr<UILabel> advertisingIDLabel_ = UILabel::make();
    const std::shared_ptr<UILabel> userIDLabel_ = UILabel::make();
    const std::shared_ptr<UILabel> involvedExperimentsLabel_ = UILabel::make();
    const std::shared_ptr<UILabel> segmentsLabel_ = UILabel::make();
    const std::shared_ptr<platform::uikit::UIButton> countryButton_ =
        platform::uikit::UIButton::make(platform::uikit::UIButtonType::system);
    const std::shared_ptr<platform::uikit::UIStackView> stackView_ = platform::uikit::UIStackView::make();
};

}  // namespace tresk
