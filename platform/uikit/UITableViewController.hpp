#pragma once
// A controller whose root view is a table, which it serves as data source and delegate (no
// rows until a subclass says otherwise). Like the platform's, it clears the table's selection
// when it is about to appear again.
#include <memory>

#include "platform/uikit/UITableView.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace platform::uikit {

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    static objc::Class* classObject();
    explicit UITableViewController(UITableViewStyle style = UITableViewStyle::plain)
        : UITableViewController(classObject(), style) {}
    UITableViewController(objc::Class* cls, UITableViewStyle style);

    /// The root view (loaded on first use); nullptr if something other than a table was set as the view.
    std::shared_ptr<UITableView> tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 0; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAt(UITableView&, const foundation::IndexPath&) override {
        return nullptr;
    }

private:
    UITableViewStyle style_;
    bool clearsSelection_ = true;
};

}  // namespace platform::uikit
