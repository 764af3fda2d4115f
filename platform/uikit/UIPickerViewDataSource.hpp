#pragma once
// What a picker view asks of its data source: how many wheels and how many rows in each.
namespace platform::uikit {

class UIPickerView;

/// Thread: the main thread, while the picker lays out. Callback: none. Overlap: no (main thread).
class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual long numberOfComponentsIn(UIPickerView& pickerView) = 0;
    virtual long pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, long component) = 0;
};

}  // namespace platform::uikit
