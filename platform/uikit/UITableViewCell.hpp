#pragma once
// A table row's view: a content view, a text label, a detail label in the styles that have
// one (subtitle, value 1 and value 2), and an accessory. A cell made by the table for a
// registered identifier keeps that identifier, so the table can hand it out again.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

/// The platform's raw values.
enum class UITableViewCellStyle : long { defaultStyle = 0, value1 = 1, value2 = 2, subtitle = 3 };
enum class UITableViewCellAccessoryType : long { none = 0, disclosureIndicator = 1, detailDisclosureButton = 2, checkmark = 3 };

class UITableViewCell : public UIView {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UITableViewCell> make(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
        return std::make_shared<UITableViewCell>(style, std::move(reuseIdentifier));
    }
    UITableViewCell(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier)
        : UITableViewCell(classObject(), style, std::move(reuseIdentifier)) {}
    UITableViewCell(objc::Class* cls, UITableViewCellStyle style, std::optional<std::string> reuseIdentifier);

    UITableViewCellStyle style() const { return style_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    /// Where a cell's own subviews go; a subview of the cell.
    const std::shared_ptr<UIView>& contentView();
    /// Made on first use, inside the content view.
    const std::shared_ptr<UILabel>& textLabel();
    /// nullptr for the default style.
    std::shared_ptr<UILabel> detailTextLabel();
    /// The labels as far as they were made, without making them.
    const std::shared_ptr<UILabel>& existingTextLabel() const { return textLabel_; }
    const std::shared_ptr<UILabel>& existingDetailTextLabel() const { return detailTextLabel_; }
    UITableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(UITableViewCellAccessoryType type) { accessory_ = type; }

private:
    UITableViewCellStyle style_;
    std::optional<std::string> reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    UITableViewCellAccessoryType accessory_ = UITableViewCellAccessoryType::none;
};

}  // namespace platform::uikit
