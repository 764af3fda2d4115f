#pragma once
// The debug console's list of recorded revenue transactions, in three sections (emitted by the
// store's observers, handled by the store manager, tracked as revenue events), with a Save bar
// button that copies the whole list to the general pasteboard. It shows the snapshot taken when
// it was made. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UITableViewController.hpp"
#include "tresk/Main/UI/View/OVAnalyticsRevenueEventsViewModel.hpp"

namespace tresk {

class OVAnalyticsRevenueEventsViewController : public platform::uikit::UITableViewController {
public:
    using UITableView = platform::uikit::UITableView;
    using IndexPath = platform::foundation::IndexPath;

    static constexpr const char* kCellIdentifier = "eventCell";
    static constexpr const char* kCopyClickedSelector = "copyClickedWithSender:";

    static platform::objc::Class* classObject();
    /// The screen over the facade's store manager, or an empty one without revenue tracking.
    static std::shared_ptr<OVAnalyticsRevenueEventsViewController> make();
    OVAnalyticsRevenueEventsViewController();

    const std::shared_ptr<OVAnalyticsRevenueEventsViewModel>& viewModel() const { return viewModel_; }
    /// Reloads a loaded screen and enables copying as the model allows.
    void setViewModel(std::shared_ptr<OVAnalyticsRevenueEventsViewModel> viewModel);

    void viewDidLoad() override;

    long numberOfSectionsIn(UITableView&) override;
    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(UITableView&, long section) override;
    double tableViewHeightForFooterInSection(UITableView&, long) override { return UITableView::automaticDimension; }
    std::shared_ptr<platform::uikit::UITableViewCell> tableViewCellForRowAt(UITableView& tableView,
                                                                           const IndexPath& indexPath) override;

    /// The Save button's action.
    void copyClicked(platform::objc::id sender);

private:
    void setup();
    const OVAnalyticsRevenueEventsViewModel::Section* sectionAt(long section) const;
    const OVAnalyticsItemCellViewModel* cellViewModelFor(const IndexPath& indexPath) const;
    void updateCopyButton();

    std::shared_ptr<OVAnalyticsRevenueEventsViewModel> viewModel_;
};

}  // namespace tresk
