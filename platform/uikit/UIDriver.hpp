#pragma once
// Acts as the user towards headless screens: taps, double taps, flips, types, spins wheels and
// taps rows, as a finger would, and finds what to act on. A tap reaches a view only when it and
// every view above it are shown; one on a view that takes no user interaction lands on the view
// it lies in (the nearest above that, with all above it, takes interaction). It then works that view's
// recognisers (those waiting for that many taps) or, for an enabled control, its touch-up-inside
// actions (a switch flips instead); otherwise the recognisers of the nearest view above it that
// waits for that many taps, as a recogniser sees the taps on its view's subviews. Everything runs on the calling thread, which must be the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/IndexPath.hpp"
#include "platform/uikit/UIView.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace platform::uikit {

class UIBarButtonItem;
class UIPickerView;
class UISearchBar;
class UISwitch;
class UITableView;

class UIDriver {
public:
    /// False when the tap reached nothing.
    static bool tap(const std::shared_ptr<UIView>& view, int taps = 1);
    /// A user's flip; false when the switch does not take touches.
    static bool flip(const std::shared_ptr<UISwitch>& aSwitch);
    /// False for an item that is disabled or has no target.
    static bool tap(const std::shared_ptr<UIBarButtonItem>& item);
    /// Types at the end of the text, one keystroke per character.
    static void type(const std::shared_ptr<UISearchBar>& searchBar, const std::string& text);
    static void tapCancel(const std::shared_ptr<UISearchBar>& searchBar);
    /// False for a row that does not exist.
    static bool spin(const std::shared_ptr<UIPickerView>& picker, long row, long component = 0);
    static bool tapRow(const std::shared_ptr<UITableView>& table, const foundation::IndexPath& indexPath);
    /// Taps a button of the alert presented over `controller` (or its navigation controller);
    /// false when there is no alert or no such button.
    static bool tapAlertButton(const std::shared_ptr<UIViewController>& controller, const std::string& title);

    /// The first view in the tree (depth first, the root included) that `match` accepts.
    static std::shared_ptr<UIView> find(const std::shared_ptr<UIView>& root,
                                        const std::function<bool(const UIView&)>& match);
    template <class V>
    static std::shared_ptr<V> find(const std::shared_ptr<UIView>& root) {
        return std::dynamic_pointer_cast<V>(find(root, [](const UIView& v) { return dynamic_cast<const V*>(&v) != nullptr; }));
    }
    /// A button whose title label shows `title`.
    static std::shared_ptr<UIView> findButton(const std::shared_ptr<UIView>& root, const std::string& title);
    /// A label whose text is `text`.
    static std::shared_ptr<UIView> findLabel(const std::shared_ptr<UIView>& root, const std::string& text);
};

}  // namespace platform::uikit
