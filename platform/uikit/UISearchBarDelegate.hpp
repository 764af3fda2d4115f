#pragma once
// What a search bar tells its delegate about the user's typing and its buttons.
#include <string>

namespace platform::uikit {

class UISearchBar;

/// Thread: the main thread. Callback: none. Overlap: no (main thread).
class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual void searchBarTextDidChange(UISearchBar&, const std::string&) {}
    virtual void searchBarCancelButtonClicked(UISearchBar&) {}
    virtual void searchBarSearchButtonClicked(UISearchBar&) {}
};

}  // namespace platform::uikit
