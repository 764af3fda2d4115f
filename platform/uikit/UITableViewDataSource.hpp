#pragma once
// What a table view asks of its data source. The platform's overloaded selectors get names of
// their own here: `tableView(_:numberOfRowsInSection:)` is `tableViewNumberOfRowsInSection`,
// and so on.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/IndexPath.hpp"

namespace platform::uikit {

class UITableView;
class UITableViewCell;

/// Thread: the main thread, while the table reloads. Callback: none. Overlap: no (main thread).
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long numberOfSectionsIn(UITableView&) { return 1; }
    virtual long tableViewNumberOfRowsInSection(UITableView& tableView, long section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAt(UITableView& tableView,
                                                                   const foundation::IndexPath& indexPath) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(UITableView&, long) { return std::nullopt; }
};

}  // namespace platform::uikit
