#pragma once
// What a table view tells and asks its delegate (see UITableViewDataSource for the names).
#include "platform/foundation/IndexPath.hpp"

namespace platform::uikit {

class UITableView;

/// Thread: the main thread. Callback: none. Overlap: no (main thread).
class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    /// The user tapped the row; it is selected when this runs.
    virtual void tableViewDidSelectRowAt(UITableView&, const foundation::IndexPath&) {}
    /// UITableView::automaticDimension unless a delegate says otherwise.
    virtual double tableViewHeightForFooterInSection(UITableView&, long);
};

}  // namespace platform::uikit
