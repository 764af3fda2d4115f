/*
 * Keeps the arranged order in weak references beside the owning subview list of UIView. Each entry
 * is checked against the view's current superview when the list is read, so removal through UIView
 * needs no hook here.
 */
#include "platform/uikit/UIStackView.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIStackView::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIStackView", UIView::classObject(), {});
    return cls;
}

std::shared_ptr<UIStackView> UIStackView::make(std::vector<std::shared_ptr<UIView>> arrangedSubviews) {
    auto stack = std::make_shared<UIStackView>();
    for (const auto& view : arrangedSubviews) stack->addArrangedSubview(view);
    return stack;
}

std::vector<std::shared_ptr<UIView>> UIStackView::arrangedSubviews() const {
    std::vector<std::shared_ptr<UIView>> views;
    for (const auto& weak : arranged_) {
        auto view = weak.lock();
        if (view && view->superview().get() == this) views.push_back(std::move(view));
    }
    return views;
}

void UIStackView::addArrangedSubview(const std::shared_ptr<UIView>& view) {
    if (!view || view.get() == this) return;
    // Dropping the old entry first makes a repeated add a move to the end: with A, B arranged,
    // adding A again gives B, A. Entries of destroyed views go in the same pass.
    std::erase_if(arranged_, [&](const std::weak_ptr<UIView>& weak) { return weak.lock() == view || weak.expired(); });
    addSubview(view);
    arranged_.push_back(view);
}

}  // namespace platform::uikit
