#pragma once
// What a controller shows in the navigation bar while it is on top: a title or a title view,
// and the bar button items on either side.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIBarButtonItem.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

class UINavigationItem {
public:
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    /// Shown in place of the title when set.
    const std::shared_ptr<UIView>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> view) { titleView_ = std::move(view); }
    const std::shared_ptr<UIBarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item) { left_ = std::move(item); }
    const std::shared_ptr<UIBarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item) { right_ = std::move(item); }

private:
    std::optional<std::string> title_;
    std::shared_ptr<UIView> titleView_;
    std::shared_ptr<UIBarButtonItem> left_;
    std::shared_ptr<UIBarButtonItem> right_;
};

}  // namespace platform::uikit
