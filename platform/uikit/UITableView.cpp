/*
 * Turns a data source's answers into a stored list of cells and recycles those cells by
 * identifier. The first visibleCells call after construction or a reload runs layOut, which asks
 * for the counts and then for one cell per row. reloadData empties that list into the reuse pools,
 * from which dequeueReusableCell serves the next layout. Counts are asked of the source afresh on
 * each call, while the cells stay as laid out until the next reload.
 */
#include "platform/uikit/UITableView.hpp"

#include "platform/foundation/StandardOutput.hpp"
#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

// Defined here because the delegate's header only forward-declares UITableView and so cannot name
// its constant.
double UITableViewDelegate::tableViewHeightForFooterInSection(UITableView&, long) { return UITableView::automaticDimension; }

objc::Class* UITableView::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UITableView", UIView::classObject(), {});
    return cls;
}

void UITableView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    auto& pool = reusable_[identifier];
    if (!pool.empty()) {
        // The cell leaves the pool as it is handed out, so two rows cannot get the same one from
        // it. The last one returned goes first, still carrying its old contents, which the data
        // source must overwrite.
        auto cell = std::move(pool.back());
        pool.pop_back();
        return cell;
    }
    auto factory = factories_.find(identifier);
    if (factory == factories_.end() || !factory->second) {
        foundation::printLine("unable to dequeue a cell with identifier " + identifier +
                              " - must register a nib or a class for the identifier");
        return nullptr;
    }
    return factory->second(identifier);
}

long UITableView::numberOfSections() {
    auto source = dataSource_.lock();
    return source ? source->numberOfSectionsIn(*this) : 0;
}

long UITableView::numberOfRowsInSection(long section) {
    auto source = dataSource_.lock();
    // Keeps out-of-range sections from reaching the source: with two sections, 0 and 1 pass, while
    // -1 and 2 give no rows.
    if (!source || section < 0 || section >= numberOfSections()) return 0;
    return source->tableViewNumberOfRowsInSection(*this, section);
}

std::optional<std::string> UITableView::titleForHeaderInSection(long section) {
    auto source = dataSource_.lock();
    if (!source || section < 0 || section >= numberOfSections()) return std::nullopt;
    return source->tableViewTitleForHeaderInSection(*this, section);
}

bool UITableView::exists(const IndexPath& indexPath) {
    return indexPath.row >= 0 && indexPath.row < numberOfRowsInSection(indexPath.section);
}

void UITableView::layOut() {
    // Set before the source is asked, so a source that calls visibleCells or cellForRowAt while
    // supplying cells gets the rows so far instead of starting a second layout.
    laidOut_ = true;
    auto source = dataSource_.lock();
    if (!source) return;
    auto keep = shared_from_this();  // a data source may let go of the table
    const long sections = numberOfSections();
    for (long section = 0; section < sections; ++section) {
        const long rows = numberOfRowsInSection(section);
        for (long row = 0; row < rows; ++row) {
            const IndexPath indexPath{section, row};
            // A null cell is stored too, so the list keeps an entry for each row asked for.
            visible_.emplace_back(indexPath, source->tableViewCellForRowAt(*this, indexPath));
        }
    }
}

std::vector<UITableView::VisibleCell> UITableView::visibleCells() {
    if (!laidOut_) layOut();
    return visible_;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAt(const IndexPath& indexPath) {
    for (const auto& [path, cell] : visibleCells()) {
        if (path == indexPath) return cell;
    }
    return nullptr;
}

void UITableView::reloadData() {
    selected_.reset();
    for (auto& [path, cell] : visible_) {
        // Cells without an identifier are dropped here, since no later dequeue could ask for them.
        if (cell && cell->reuseIdentifier()) reusable_[*cell->reuseIdentifier()].push_back(std::move(cell));
    }
    visible_.clear();
    laidOut_ = false;
}

void UITableView::selectRow(std::optional<IndexPath> indexPath, bool) {
    if (!indexPath) {
        selected_.reset();
    } else if (exists(*indexPath)) {
        selected_ = indexPath;
    }
}

void UITableView::deselectRow(const IndexPath& indexPath, bool) {
    // With nothing selected the comparison is false, so deselecting another row or none leaves the
    // state alone.
    if (selected_ == indexPath) selected_.reset();
}

bool UITableView::tapRow(const IndexPath& indexPath) {
    if (!exists(indexPath)) return false;
    selected_ = indexPath;
    // The delegate may drop the last outside reference to the table; this one keeps it alive until
    // the call returns.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->tableViewDidSelectRowAt(*this, indexPath);
    return true;
}

}  // namespace platform::uikit
