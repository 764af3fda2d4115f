/*
 * Shows variant codes in a single section, puts a checkmark on the row whose code equals the
 * selected one and hands a tapped code to the delegate. Row count, cells and taps all index
 * variants_, and the last two go through codeAt, which checks the range and the type. The setters
 * do not reload the table, so variants and selection belong in place before the rows are loaded.
 */
#include "tresk/Main/UI/View/OVAnalyticsExperimentVariantTableViewController.hpp"

#include "platform/objc/Runtime.hpp"

namespace tresk {

using namespace platform::uikit;

platform::objc::Class* OVAnalyticsExperimentVariantTableViewController::classObject() {
    static auto* cls = platform::objc::Runtime::defineClass("OVTresk.OVAnalyticsExperimentVariantTableViewController",
                                                            UITableViewController::classObject(), {});
    return cls;
}

OVAnalyticsExperimentVariantTableViewController::OVAnalyticsExperimentVariantTableViewController()
    : UITableViewController(classObject(), UITableViewStyle::plain) {}

void OVAnalyticsExperimentVariantTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    auto table = tableView();
    table->registerClass<UITableViewCell>(kCellIdentifier);
    // An empty footer keeps a plain table from drawing separator lines below its last row.
    table->setTableFooterView(UIView::make());
}

long OVAnalyticsExperimentVariantTableViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    return section == 0 ? static_cast<long>(variants_.size()) : 0;
}

std::optional<std::string> OVAnalyticsExperimentVariantTableViewController::codeAt(const IndexPath& indexPath) const {
    // The size is cast to long so that the comparison stays signed. With three variants rows 0 to
    // 2 pass, and -1 and 3 give nullopt.
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<long>(variants_.size())) return std::nullopt;
    const auto& variant = variants_[static_cast<std::size_t>(indexPath.row)];
    auto code = variant.find("code");
    if (code == variant.end() || !code->second.isString()) return std::nullopt;
    return *code->second.asString();
}

std::shared_ptr<UITableViewCell> OVAnalyticsExperimentVariantTableViewController::tableViewCellForRowAt(
    UITableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCell(kCellIdentifier, indexPath);
    if (!cell) cell = UITableViewCell::make(UITableViewCellStyle::defaultStyle, std::nullopt);
    // A variant without a text code leaves the cell as it came, like the original screen.
    if (auto code = codeAt(indexPath)) {
        cell->textLabel()->setText(*code);
        // The none case has to be set too, because a reused cell may still carry the checkmark of
        // another row.
        cell->setAccessoryType(*code == selectedVariant_ ? UITableViewCellAccessoryType::checkmark
                                                         : UITableViewCellAccessoryType::none);
    }
    return cell;
}

void OVAnalyticsExperimentVariantTableViewController::tableViewDidSelectRowAt(UITableView&, const IndexPath& indexPath) {
    auto code = codeAt(indexPath);
    if (!code) return;
    // Stored before the delegate is told, so a delegate that reads selectedVariant() already gets
    // the new code.
    selectedVariant_ = *code;
    if (auto delegate = delegate_.lock()) delegate->didSelectVariant(*code);
}

}  // namespace tresk
