#pragma once
// A table of sectioned rows whose cells come from its data source. Headless, every row counts
// as visible: the cells are asked for when the table is first laid out (`visibleCells`) and
// again after each `reloadData`, which also clears the selection and hands the old cells back
// for reuse. Cells are made for registered identifiers and handed out again by
// `dequeueReusableCell`, as they came. Selecting a row from code tells the delegate nothing; a
// user's tap (`tapRow`, what the driver calls) selects it and then tells the delegate. Data
// source and delegate are held weakly. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/IndexPath.hpp"
#include "platform/uikit/UITableViewCell.hpp"
#include "platform/uikit/UITableViewDataSource.hpp"
#include "platform/uikit/UITableViewDelegate.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

/// The platform's raw values.
enum class UITableViewStyle : long { plain = 0, grouped = 1, insetGrouped = 2 };

class UITableView : public UIView {
public:
    using IndexPath = foundation::IndexPath;
    using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;
    using VisibleCell = std::pair<IndexPath, std::shared_ptr<UITableViewCell>>;

    static constexpr double automaticDimension = -1;

    static objc::Class* classObject();
    static std::shared_ptr<UITableView> make(UITableViewStyle style = UITableViewStyle::plain) {
        return std::make_shared<UITableView>(style);
    }
    explicit UITableView(UITableViewStyle style) : UIView(classObject()), style_(style) {}

    UITableViewStyle style() const { return style_; }
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITableViewDelegate> delegate) { delegate_ = std::move(delegate); }

    /// Registers how cells for `identifier` are made; a later registration replaces it.
    void registerCell(const std::string& identifier, CellFactory factory);
    /// A cell class made as `Cell::make(style, reuseIdentifier)` with the default style.
    template <class Cell>
    void registerClass(const std::string& identifier) {
        registerCell(identifier, [](const std::string& id) { return Cell::make(UITableViewCellStyle::defaultStyle, id); });
    }
    /// A cell handed back for reuse, else a new one; nullptr (with a line on the console) for
    /// an identifier never registered.
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);

    long numberOfSections();
    long numberOfRowsInSection(long section);
    std::optional<std::string> titleForHeaderInSection(long section);
    /// Lays the table out when it is not (asking the data source for every row), then gives the
    /// cells in order.
    std::vector<VisibleCell> visibleCells();
    /// The laid-out cell of a row, or nullptr.
    std::shared_ptr<UITableViewCell> cellForRowAt(const IndexPath& indexPath);
    void reloadData();

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    /// None clears the selection; a row that does not exist is ignored.
    void selectRow(std::optional<IndexPath> indexPath, bool animated);
    void deselectRow(const IndexPath& indexPath, bool animated);
    /// A user's tap on the row; false (and nothing happens) for a row that does not exist.
    bool tapRow(const IndexPath& indexPath);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height) { estimatedRowHeight_ = height; }
    const std::shared_ptr<UIView>& tableFooterView() const { return footer_; }
    void setTableFooterView(std::shared_ptr<UIView> view) { footer_ = std::move(view); }

private:
    bool exists(const IndexPath& indexPath);
    void layOut();

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reusable_;
    std::vector<VisibleCell> visible_;
    bool laidOut_ = false;
    std::optional<IndexPath> selected_;
    double rowHeight_ = automaticDimension;
    double estimatedRowHeight_ = automaticDimension;
    std::shared_ptr<UIView> footer_;
};

}  // namespace platform::uikit
