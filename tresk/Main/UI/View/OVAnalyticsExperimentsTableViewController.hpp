#pragma once
// The debug console's experiments list. When its view loads it fetches the app's experiments
// from the settings service's "/info/experiments", marks on each the variant this device has
// (the facade's settings list, then variants a tester forced earlier), and lists them with a
// search by id or name. Tapping an experiment opens its variants; choosing one there forces
// it: the choice, the variant's settings overrides and the changed experiment go to the
// library's preferences, `kChangedExperimentVariantNotification` is posted, and participation is recorded
// through the experiments manager. Main thread only; the reply is handed to the main queue,
// and a screen closed before it arrives is released and ignores it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/uikit/UIBarButtonItem.hpp"
#include "platform/uikit/UISearchBar.hpp"
#include "platform/uikit/UITableViewController.hpp"
#include "tresk/DB/Models/OVExperiment.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentVariantTableViewControllerDelegate.hpp"

namespace tresk {

class OVAnalyticsExperimentsTableViewController : public platform::uikit::UITableViewController,
                                                  public platform::uikit::UISearchBarDelegate,
                                                  public OVAnalyticsExperimentVariantTableViewControllerDelegate {
public:
    using UITableView = platform::uikit::UITableView;
    using IndexPath = platform::foundation::IndexPath;
    using ExperimentRef = std::shared_ptr<OVExperiment>;

    static constexpr const char* kCellIdentifier = "experimentsCell";
    static constexpr const char* kSearchClickedSelector = "searchClickedWithSender:";

    static platform::objc::Class* classObject();
    /// The list as the console opens it: the experiments service on the settings host.
    static std::shared_ptr<OVAnalyticsExperimentsTableViewController> make() { return make(std::nullopt); }
    /// `service` replaces the scheme, host and port of the experiments service (a local server).
    static std::shared_ptr<OVAnalyticsExperimentsTableViewController> make(std::optional<platform::foundation::URL> service);
    explicit OVAnalyticsExperimentsTableViewController(std::optional<platform::foundation::URL> service);

    const std::optional<std::string>& appBundle() const { return appBundle_; }
    const std::vector<ExperimentRef>& internalExperiments() const { return internalExperiments_; }
    bool isSearching() const { return isSearching_; }
    const std::vector<ExperimentRef>& searchResults() const { return searchResults_; }
    const std::shared_ptr<platform::uikit::UISearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<platform::uikit::UIBarButtonItem>& rightItem() const { return rightItem_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    long numberOfSectionsIn(UITableView&) override { return 1; }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    double tableViewHeightForFooterInSection(UITableView&, long) override { return UITableView::automaticDimension; }
    std::shared_ptr<platform::uikit::UITableViewCell> tableViewCellForRowAt(UITableView& tableView,
                                                                           const IndexPath& indexPath) override;
    void tableViewDidSelectRowAt(UITableView& tableView, const IndexPath& indexPath) override;

    /// The search button's action.
    void searchClicked(platform::objc::id sender);
    void searchBarTextDidChange(platform::uikit::UISearchBar& searchBar, const std::string& text) override;
    void searchBarCancelButtonClicked(platform::uikit::UISearchBar& searchBar) override;

    void didSelectVariant(const std::string& variant) override;

    /// Whether an experiment is listed for the search text.
    static bool matches(const OVExperiment& experiment, const std::string& text);

private:
    void doExperimentRequest();
    /// On the main queue.
    void handleReply(const std::optional<platform::foundation::Data>& data, bool failed);
    void showAlertView();
    void mergeExperimentsFromSettings();
    void mergeExperimentsFromUserDefaults();
    platform::foundation::Dictionary settingsWithSelectedVariant();
    void updateSettingsWhenChangingVariant(const OVExperiment& experiment, const std::string& variant);
    void addExperimentToUserDefaults(const OVExperiment& experiment);
    void endSearchMode();
    const std::vector<ExperimentRef>& shownExperiments() const { return isSearching_ ? searchResults_ : internalExperiments_; }
    ExperimentRef experimentAt(long row) const;
    std::optional<platform::foundation::URL> experimentsURL() const;

    std::optional<platform::foundation::URL> service_;
    std::optional<std::string> appBundle_;
    UserDefaultsRef analyticsDefaults_;
    std::vector<ExperimentRef> internalExperiments_;
    bool isSearching_ = false;
    std::vector<ExperimentRef> searchResults_;
    std::shared_ptr<platform::uikit::UISearchBar> searchBar_ = platform::uikit::UISearchBar::make();
    std::shared_ptr<platform::uikit::UIBarButtonItem> rightItem_;
};

}  // namespace tresk
