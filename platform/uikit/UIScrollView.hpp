#pragma once
// A scroll view: its content inset, and the two layout guides constraints are made against
// (the content's and the visible frame's). The guides are views of their own that the scroll
// view holds (not subviews), so anchors and constraints work on them as on any view.
#include <memory>

#include "platform/uikit/UIEdgeInsets.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

class UIScrollView : public UIView {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIScrollView> make() { return std::make_shared<UIScrollView>(); }
    UIScrollView() : UIScrollView(classObject()) {}
    explicit UIScrollView(objc::Class* cls);

    const UIEdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets insets) { contentInset_ = insets; }
    const std::shared_ptr<UIView>& contentLayoutGuide();
    const std::shared_ptr<UIView>& frameLayoutGuide();

private:
    std::shared_ptr<UIView> guide(std::shared_ptr<UIView>& slot);

    UIEdgeInsets contentInset_;
    std::shared_ptr<UIView> contentLayoutGuide_;
    std::shared_ptr<UIView> frameLayoutGuide_;
};

}  // namespace platform::uikit
