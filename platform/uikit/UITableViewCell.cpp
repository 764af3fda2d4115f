/*
 * Builds a cell's inner views on demand. Asking for a label makes the content view first if
 * needed, and what was made stays with the cell through reuse, text included.
 */
#include "platform/uikit/UITableViewCell.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UITableViewCell::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UITableViewCell", UIView::classObject(), {});
    return cls;
}

UITableViewCell::UITableViewCell(objc::Class* cls, UITableViewCellStyle style, std::optional<std::string> reuseIdentifier)
    : UIView(objc::Class::subclassOrBase(cls, classObject())), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

// Call this only once a shared_ptr owns the cell, not from a constructor: addSubview records
// weak_from_this, which is empty until then, and the content view would be left without a
// superview.
const std::shared_ptr<UIView>& UITableViewCell::contentView() {
    if (!contentView_) {
        contentView_ = UIView::make();
        addSubview(contentView_);
    }
    return contentView_;
}

const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = UILabel::make();
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    if (style_ == UITableViewCellStyle::defaultStyle) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = UILabel::make();
        contentView()->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

}  // namespace platform::uikit
