/*
 * Shows a snapshot of recorded transactions as a plain table and copies its text to the
 * pasteboard. make() builds the model from the facade's store manager, or an empty one when there
 * is none, and setViewModel() keeps it; viewDidLoad() then registers the cell, installs the bar
 * button and loads the table. The row count, header and cell callbacks go through sectionAt(),
 * which turns an index outside the model into null, so a null model or an outdated index path
 * gives zero rows, no header or a blank cell. Replacing the model on a loaded screen refreshes the
 * table and the button together.
 */
#include "tresk/Main/UI/View/OVAnalyticsRevenueEventsViewController.hpp"

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UIBarButtonItem.hpp"
#include "platform/uikit/UINavigationItem.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "tresk/Main/Categories/UIViewControllerPresentation.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/UI/View/OVAnalyticsSubtitleTableViewCell.hpp"
#include "tresk/Revenue/AppStoreManager.hpp"

namespace tresk {

using namespace platform::uikit;

namespace {

using Self = OVAnalyticsRevenueEventsViewController;

// What this screen reads of the facade's collaborators.
std::shared_ptr<AppStoreEventDebugRecordsProvider> facadeStoreManager() { return OVAnalyticsInternals::store(*OVAnalytics::shared()); }

}  // namespace

// The function-local static defines the runtime class once, on the first call. The copy selector
// is bound to a handler that casts the receiver back to this type and does nothing if the cast
// fails; "v@:@" encodes a void method taking self, the selector and one object.
platform::objc::Class* OVAnalyticsRevenueEventsViewController::classObject() {
    static auto* cls = platform::objc::Runtime::defineClass(
        "OVTresk.OVAnalyticsRevenueEventsViewController", UITableViewController::classObject(),
        {{kCopyClickedSelector, platform::objc::imp<void, platform::objc::id>([](platform::objc::id self, platform::objc::id sender) {
              if (auto* screen = dynamic_cast<Self*>(self)) screen->copyClicked(sender);
          }),
          "v@:@"}});
    return cls;
}

OVAnalyticsRevenueEventsViewController::OVAnalyticsRevenueEventsViewController()
    : UITableViewController(classObject(), UITableViewStyle::plain) {}

std::shared_ptr<Self> OVAnalyticsRevenueEventsViewController::make() {
    auto screen = std::make_shared<Self>();
    auto provider = facadeStoreManager();
    // The model reads the records inside its constructor and holds no reference to the provider,
    // so `provider` may be released when this function returns.
    screen->setViewModel(provider ? std::make_shared<OVAnalyticsRevenueEventsViewModel>(*provider)
                                  : std::make_shared<OVAnalyticsRevenueEventsViewModel>());
    return screen;
}

void OVAnalyticsRevenueEventsViewController::setViewModel(std::shared_ptr<OVAnalyticsRevenueEventsViewModel> viewModel) {
    viewModel_ = std::move(viewModel);
    // Before the view is loaded there is nothing to refresh; setup() makes the same two calls once
    // it is.
    if (!isViewLoaded()) return;
    tableView()->reloadData();
    updateCopyButton();
}

// Until setup() has installed the bar button there is none to update, hence the null check.
void OVAnalyticsRevenueEventsViewController::updateCopyButton() {
    // A screen shown without a model behaves as an empty one: nothing to copy.
    if (auto button = navigationItem()->rightBarButtonItem()) button->setEnabled(viewModel_ && viewModel_->isValidDataSource());
}

void OVAnalyticsRevenueEventsViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    setup();
}

void OVAnalyticsRevenueEventsViewController::setup() {
    auto table = tableView();
    table->setRowHeight(UITableView::automaticDimension);
    table->setEstimatedRowHeight(60);
    // An empty footer stops a plain table from drawing separators for unused rows below the last
    // record.
    table->setTableFooterView(UIView::make());
    // Must precede any dequeue: tableViewCellForRowAt() asks the table for this identifier.
    table->registerClass<OVAnalyticsSubtitleTableViewCell>(kCellIdentifier);
    navigationItem()->setRightBarButtonItem(
        UIBarButtonItem::make(UIBarButtonSystemItem::save, std::static_pointer_cast<platform::objc::NSObject>(shared_from_this()),
                              kCopyClickedSelector));
    table->reloadData();
    // Runs after the button is installed, because updateCopyButton() finds it through the
    // navigation item.
    updateCopyButton();
}

// With three sections, 0 to 2 give a pointer and -1 or 3 give null. The pointer leads into the
// model's own vector, so it must not be kept beyond a change of `viewModel_`.
const OVAnalyticsRevenueEventsViewModel::Section* OVAnalyticsRevenueEventsViewController::sectionAt(long section) const {
    if (!viewModel_ || section < 0 || section >= static_cast<long>(viewModel_->items().size())) return nullptr;
    return &viewModel_->items()[static_cast<std::size_t>(section)];
}

const OVAnalyticsItemCellViewModel* OVAnalyticsRevenueEventsViewController::cellViewModelFor(const IndexPath& indexPath) const {
    const auto* section = sectionAt(indexPath.section);
    if (!section || indexPath.row < 0 || indexPath.row >= static_cast<long>(section->list.size())) return nullptr;
    return &section->list[static_cast<std::size_t>(indexPath.row)];
}

long OVAnalyticsRevenueEventsViewController::numberOfSectionsIn(UITableView&) {
    return viewModel_ ? static_cast<long>(viewModel_->items().size()) : 0;
}

long OVAnalyticsRevenueEventsViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    const auto* found = sectionAt(section);
    return found ? static_cast<long>(found->list.size()) : 0;
}

std::optional<std::string> OVAnalyticsRevenueEventsViewController::tableViewTitleForHeaderInSection(UITableView&, long section) {
    const auto* found = sectionAt(section);
    if (!found) return std::nullopt;
    return found->title;
}

std::shared_ptr<UITableViewCell> OVAnalyticsRevenueEventsViewController::tableViewCellForRowAt(UITableView& tableView,
                                                                                               const IndexPath& indexPath) {
    if (const auto* item = cellViewModelFor(indexPath)) {
        if (auto cell = std::dynamic_pointer_cast<OVAnalyticsSubtitleTableViewCell>(tableView.dequeueReusableCell(kCellIdentifier, indexPath))) {
            cell->setUpWith(*item);
            return cell;
        }
    }
    // The table needs a cell for each row it asks about, so an unknown index path or a cell of
    // another type gets a blank default cell instead of null.
    return UITableViewCell::make(UITableViewCellStyle::defaultStyle, std::nullopt);
}

void OVAnalyticsRevenueEventsViewController::copyClicked(platform::objc::id) {
    // A null model and a model with nothing to copy both end here, leaving the pasteboard as it
    // was and showing no alert.
    auto text = viewModel_ ? viewModel_->textToCopy() : std::nullopt;
    if (!text) return;
    UIPasteboard::generalPasteboard().setString(std::move(*text));
    showAlert(shared_from_this(), std::nullopt, "All items are copied", nullptr);
}

}  // namespace tresk
