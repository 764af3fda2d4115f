/*
 * Walks a view or controller tree and writes what it finds as indented text. Each render() call
 * uses a fresh Writer, whose stream collects lines in the order they are visited.
 * Writer::controller() writes the bar or title, then the view, then follows the presented
 * controllers at the same depth. Writer::view() recurses through subviews and passes tables on to
 * table(). Kinds are told apart by dynamic casts, so a subclass is drawn like the kind it derives
 * from.
 */
#include "platform/uikit/ViewTreeRenderer.hpp"

#include <sstream>

#include "platform/uikit/MFMailComposeViewController.hpp"
#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UINavigationItem.hpp"
#include "platform/uikit/UIPickerView.hpp"
#include "platform/uikit/UISearchBar.hpp"
#include "platform/uikit/UISwitch.hpp"
#include "platform/uikit/UITableView.hpp"

namespace platform::uikit {
namespace {

// Appends the pieces in order (gcc 12 warns wrongly on chains of `"text" + string`).
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    (out.append(pieces), ...);
    return out;
}

// A missing text and an empty one both come out as a pair of quotes.
std::string quoted(const std::optional<std::string>& text) { return concat("\"", text.value_or(""), "\""); }

std::string barItem(const std::shared_ptr<UIBarButtonItem>& item) {
    // A title wins over the system item; an item with neither is written as "done".
    if (item->title()) return quoted(item->title());
    switch (item->systemItem().value_or(UIBarButtonSystemItem::done)) {
        case UIBarButtonSystemItem::done: return "done";
        case UIBarButtonSystemItem::cancel: return "cancel";
        case UIBarButtonSystemItem::edit: return "edit";
        case UIBarButtonSystemItem::save: return "save";
        case UIBarButtonSystemItem::add: return "add";
        case UIBarButtonSystemItem::search: return "search";
    }
    return "item";
}

// The texts of the labels in a subtree, in tree order.
void collectTexts(const std::shared_ptr<UIView>& view, std::vector<std::string>& texts) {
    // A hidden view takes its whole subtree with it, even subviews that are not hidden themselves.
    if (!view || view->isHidden()) return;
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
        // Empty texts are dropped here so that cellLine() does not write separators with nothing
        // between them.
        if (label->text() && !label->text()->empty()) texts.push_back(*label->text());
    }
    for (const auto& subview : view->subviews()) collectTexts(subview, texts);
}

std::string cellLine(const std::shared_ptr<UITableViewCell>& cell) {
    if (!cell) return "(no cell)";
    std::vector<std::string> texts;
    collectTexts(cell, texts);
    std::string line;
    // The separator goes in only once the line has text: "A" and "B" give "A", then "A | B".
    for (const auto& text : texts) line += (line.empty() ? "" : " | ") + text;
    if (cell->accessoryType() == UITableViewCellAccessoryType::checkmark) line += " [checkmark]";
    return line;
}

class Writer {
public:
    // Two spaces per level, so depth 2 indents by four. Depth must not be negative, because the
    // cast would turn it into a huge length.
    void line(int depth, const std::string& text) { out_ << std::string(static_cast<std::size_t>(depth) * 2, ' ') << text << '\n'; }
    std::string text() const { return out_.str(); }

    // Branches that return treat the control as a leaf, so its inner subviews are not written.
    // Labels and switches go on to their subviews, one level deeper.
    void view(const std::shared_ptr<UIView>& view, int depth) {
        if (!view || view->isHidden()) return;
        int below = depth + 1;
        if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
            line(depth, concat("label ", quoted(label->text())));
        } else if (auto aSwitch = std::dynamic_pointer_cast<UISwitch>(view)) {
            line(depth, std::string("switch ") + (aSwitch->isOn() ? "on" : "off"));
        } else if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
            line(depth, concat("button ", quoted(button->titleLabelText()), button->isEnabled() ? "" : " (disabled)"));
            return;
        } else if (auto search = std::dynamic_pointer_cast<UISearchBar>(view)) {
            std::string text = concat("search ", quoted(search->text()));
            if (search->placeholder()) text += concat(" (", *search->placeholder(), ")");
            if (search->showsCancelButton()) text += " cancel";
            line(depth, text);
            return;
        } else if (auto picker = std::dynamic_pointer_cast<UIPickerView>(view)) {
            const long rows = picker->numberOfRowsInComponent(0);
            const long shown = picker->selectedRowInComponent(0);
            // Rows count from 0, so the first of three rows reads "(row 0 of 3)". A negative
            // selection is not looked up: the title is written empty and the negative number is
            // still shown.
            line(depth, concat("picker ", quoted(shown >= 0 ? picker->titleForRow(shown, 0) : std::nullopt), " (row ",
                               std::to_string(shown), " of ", std::to_string(rows), ")"));
            return;
        } else if (auto table = std::dynamic_pointer_cast<UITableView>(view)) {
            this->table(table, depth);
            return;
        } else {
            // Keeping the depth means nested containers add no indentation: a label three
            // containers down still starts at the depth of the outermost one.
            below = depth;  // a plain container shows nothing of its own
        }
        for (const auto& subview : view->subviews()) this->view(subview, below);
    }

    void table(const std::shared_ptr<UITableView>& table, int depth) {
        line(depth, "table");
        const auto cells = table->visibleCells();
        // Starts at a value no real section has, so the first cell triggers its section's header.
        long section = -1;
        for (const auto& [path, cell] : cells) {
            // Headers are found while walking the cells, so a section without visible cells gets
            // none. The cells must arrive grouped by section, or a header would be written again.
            if (path.section != section) {
                section = path.section;
                if (auto title = table->titleForHeaderInSection(section)) line(depth + 1, concat("section ", quoted(title)));
            }
            std::string selected = table->indexPathForSelectedRow() == path ? " (selected)" : "";
            line(depth + 1, concat("row ", std::to_string(path.row), ": ", cellLine(cell), selected));
        }
    }

    void controller(const std::shared_ptr<UIViewController>& controller, int depth) {
        if (!controller) return;
        // The special kinds are tested before the general case, which would otherwise load and
        // draw their views like those of a plain controller.
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller)) {
            std::string text = "alert:";
            if (alert->title()) text += concat(" ", quoted(alert->title()));
            if (alert->message()) text += concat(" ", quoted(alert->message()));
            for (const auto& action : alert->actions()) text += concat(" [", action->title(), "]");
            line(depth, text);
        } else if (auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(controller)) {
            std::string text = concat("mail: ", quoted(mail->subject()), " ", quoted(mail->messageBody()));
            for (const auto& attachment : mail->attachments()) text += concat(" [", attachment.fileName, "]");
            line(depth, text);
        } else if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(controller)) {
            // Only the top of the stack is drawn. An empty stack writes no bar or view, but what
            // the navigation controller presents is still written below.
            if (auto top = navigation->topViewController()) {
                bar(top, depth);
                view(top->view(), depth);
            }
        } else {
            // Inside a navigation stack the bar is written even when it has no title, as "[]".
            // Outside one, a line appears only if the controller has a title.
            if (controller->navigationController()) bar(controller, depth);
            else if (controller->title()) line(depth, concat("[", *controller->title(), "]"));
            view(controller->view(), depth);
        }
        // A controller in a navigation stack reports its navigation controller's presentations:
        // those are rendered once, with the navigation controller.
        if (!controller->navigationController()) this->controller(controller->presentedViewController(), depth);
    }

    void bar(const std::shared_ptr<UIViewController>& controller, int depth) {
        const auto& item = controller->navigationItem();
        std::string text;
        if (item->titleView()) {
            // The title view is drawn by a separate Writer at depth 0, so its text can sit inside
            // the brackets of the bar line. Only the last line break is removed; a title view that
            // gives several lines keeps the breaks between them.
            Writer inner;
            inner.view(item->titleView(), 0);
            auto rendered = inner.text();
            if (!rendered.empty() && rendered.back() == '\n') rendered.pop_back();
            text = concat("[", rendered, "]");
        } else {
            // The item's own title comes first, then the controller's, then an empty text.
            text = concat("[", item->title().value_or(controller->title().value_or("")), "]");
        }
        if (item->leftBarButtonItem()) text += concat(" left: ", barItem(item->leftBarButtonItem()));
        if (item->rightBarButtonItem()) {
            text += concat(" right: ", barItem(item->rightBarButtonItem()));
            if (!item->rightBarButtonItem()->isEnabled()) text += " (disabled)";
        }
        line(depth, text);
    }

private:
    std::ostringstream out_;
};

}  // namespace

std::string ViewTreeRenderer::render(const std::shared_ptr<UIView>& view) {
    // A null or hidden root view gives an empty string.
    Writer writer;
    writer.view(view, 0);
    return writer.text();
}

std::string ViewTreeRenderer::render(const std::shared_ptr<UIViewController>& controller) {
    Writer writer;
    // Nothing is written for a null controller, which is also how the walk along presented
    // controllers ends.
    writer.controller(controller, 0);
    return writer.text();
}

}  // namespace platform::uikit
