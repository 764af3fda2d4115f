/*
 * Makes a controller serve its own table. loadView creates the table and gives it the controller
 * in both roles, and viewWillAppear later clears any selection through the same table.
 */
#include "platform/uikit/UITableViewController.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UITableViewController::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UITableViewController", UIViewController::classObject(), {});
    return cls;
}

UITableViewController::UITableViewController(objc::Class* cls, UITableViewStyle style)
    : UIViewController(objc::Class::subclassOrBase(cls, classObject())), style_(style) {}

std::shared_ptr<UITableView> UITableViewController::tableView() { return std::dynamic_pointer_cast<UITableView>(view()); }

void UITableViewController::loadView() {
    auto table = UITableView::make(style_);
    auto self = std::static_pointer_cast<UITableViewController>(shared_from_this());
    // The table holds both roles weakly, so a controller that owns its view forms no ownership
    // cycle with it.
    table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    setView(table);
}

void UITableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (!clearsSelection_) return;
    auto table = tableView();
    // The selected path is a copy, so it stays valid while deselectRow resets the table's own.
    if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, animated);
}

}  // namespace platform::uikit
