#pragma once
// What a picker view asks of and tells its delegate: a row's title, and a row the user turned
// a wheel to.
#include <optional>
#include <string>

namespace platform::uikit {

class UIPickerView;

/// Thread: the main thread. Callback: none. Overlap: no (main thread).
class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual std::optional<std::string> pickerViewTitleForRow(UIPickerView&, long, long) { return std::nullopt; }
    virtual void pickerViewDidSelectRow(UIPickerView&, long, long) {}
};

}  // namespace platform::uikit
