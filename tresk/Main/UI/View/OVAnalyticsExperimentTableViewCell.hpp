#pragma once
// One row of the debug console's experiments list: the experiment's id, its name with its
// status, and the variant this device has, stacked vertically.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UIStackView.hpp"
#include "platform/uikit/UITableViewCell.hpp"

namespace tresk {

class OVAnalyticsExperimentTableViewCell : public platform::uikit::UITableViewCell {
public:
    using UILabel = platform::uikit::UILabel;

    static platform::objc::Class* classObject();
    /// The only way to make the cell (the table does it for the registered identifier).
    static std::shared_ptr<OVAnalyticsExperimentTableViewCell> make(platform::uikit::UITableViewCellStyle style,
                                                                    std::optional<std::string> reuseIdentifier);
    OVAnalyticsExperimentTableViewCell(platform::uikit::UITableViewCellStyle style, std::optional<std::string> reuseIdentifier);

    const std::shared_ptr<UILabel>& idLabel() const { return idLabel_; }
    const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<UILabel>& variantLabel() const { return variantLabel_; }
    const std::shared_ptr<platform::uikit::UIStackView>& stackView() const { return stackView_; }

private:
    void setupLabels(const std::shared_ptr<platform::uikit::UIView>& contentView);

    std::shared_ptr<UILabel> idLabel_ = UILabel::make();
    std::shared_ptr<UILabel> nameLabel_ = UILabel::make();
    std::shared_ptr<UILabel> variantLabel_ = UILabel::make();
    const std::shared_ptr<platform::uikit::UIStackView> stackView_ = platform::uikit::UIStackView::make();
};

}  // namespace tresk
