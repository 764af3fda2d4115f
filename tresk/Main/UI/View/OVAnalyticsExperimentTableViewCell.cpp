/*
 * Builds a table row from three labels stacked vertically under a fixed spacer. make() first
 * constructs the cell and then runs setupLabels on its content view, so a cell that is only
 * constructed has its labels and stack but none of them in the view tree. The placeholder texts
 * stay until the table's owner sets the real ones.
 */
#include "tresk/Main/UI/View/OVAnalyticsExperimentTableViewCell.hpp"

#include "platform/objc/Runtime.hpp"
#include "tresk/Main/Categories/UIViewLayout.hpp"

namespace tresk {

using namespace platform::uikit;

platform::objc::Class* OVAnalyticsExperimentTableViewCell::classObject() {
    static auto* cls =
        platform::objc::Runtime::defineClass("OVTresk.OVAnalyticsExperimentTableViewCell", UITableViewCell::classObject(), {});
    return cls;
}

OVAnalyticsExperimentTableViewCell::OVAnalyticsExperimentTableViewCell(UITableViewCellStyle style,
                                                                       std::optional<std::string> reuseIdentifier)
    : UITableViewCell(classObject(), style, std::move(reuseIdentifier)) {}

std::shared_ptr<OVAnalyticsExperimentTableViewCell> OVAnalyticsExperimentTableViewCell::make(
    UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    auto cell = std::make_shared<OVAnalyticsExperimentTableViewCell>(style, std::move(reuseIdentifier));
    // The views are put together once the cell has an owner: subviews hold their superview weakly.
    cell->setupLabels(cell->contentView());
    return cell;
}

void OVAnalyticsExperimentTableViewCell::setupLabels(const std::shared_ptr<UIView>& contentView) {
    stackView_->setAxis(UILayoutConstraintAxis::vertical);
    // Without this the autoresizing mask would add constraints of its own, which compete with the
    // ones set here.
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinToEdges(contentView, stackView_);

    auto spacer = UIView::make();
    spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
    // This fixed height makes the gap above the id, whose own wrapping below has no vertical
    // insets.
    NSLayoutConstraint::activate({spacer->heightAnchor().constraintEqualToConstant(8)});
    stackView_->addArrangedSubview(spacer);

    auto style = [](const std::shared_ptr<UILabel>& label, const char* placeholder, long lines) {
        label->setText(placeholder);
        label->setNumberOfLines(lines);
        label->setTextColor(UIColor::gray());
        label->setContentHuggingPriority(UILayoutPriority::defaultHigh, UILayoutConstraintAxis::vertical);
        label->setBackgroundColor(UIColor::systemGroupedBackground());
    };
    style(idLabel_, "ID", 1);
    // Zero lines means no limit, so a long name wraps and makes the row taller, while the id keeps
    // to one line.
    style(nameLabel_, "Name", 0);
    variantLabel_->setText("Variant");
    variantLabel_->setNumberOfLines(0);
    // With low resistance this label is the first to be squeezed when the row is short of height.
    variantLabel_->setContentCompressionResistancePriority(UILayoutPriority::defaultLow, UILayoutConstraintAxis::vertical);

    // Inward insets (leading, trailing, top, bottom) as the wrapping's arguments.
    stackView_->addArrangedSubview(wrapped(idLabel_, 8, -8, 0, 0));
    stackView_->addArrangedSubview(wrapped(nameLabel_, 8, -8, 0, 0));
    stackView_->addArrangedSubview(wrapped(variantLabel_, 8, -8, 8, -8));
}

}  // namespace tresk
