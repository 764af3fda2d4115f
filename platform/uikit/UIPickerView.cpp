/*
 * Asks the data source afresh at each call and stores only the selected row of each wheel. Titles,
 * selections and spins pass through exists, so a bad index reaches neither the delegate nor the
 * map. Without a live data source the counts are zero and no row exists.
 */
#include "platform/uikit/UIPickerView.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIPickerView::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIPickerView", UIView::classObject(), {});
    return cls;
}

long UIPickerView::numberOfComponents() {
    auto source = dataSource_.lock();
    return source ? source->numberOfComponentsIn(*this) : 0;
}

long UIPickerView::numberOfRowsInComponent(long component) {
    auto source = dataSource_.lock();
    if (!source || component < 0 || component >= numberOfComponents()) return 0;
    return source->pickerViewNumberOfRowsInComponent(*this, component);
}

std::optional<std::string> UIPickerView::titleForRow(long row, long component) {
    auto delegate = delegate_.lock();
    if (!delegate || !exists(row, component)) return std::nullopt;
    return delegate->pickerViewTitleForRow(*this, row, component);
}

bool UIPickerView::exists(long row, long component) { return row >= 0 && row < numberOfRowsInComponent(component); }

void UIPickerView::selectRow(long row, long component, bool) {
    if (exists(row, component)) selected_[component] = row;
}

// The stored row is checked against the current count: row 5 in a wheel that now has 3 rows reads
// as 0, even before reloadAllComponents removes the entry.
long UIPickerView::selectedRowInComponent(long component) {
    const long rows = numberOfRowsInComponent(component);
    if (rows == 0) return -1;
    auto found = selected_.find(component);
    return found != selected_.end() && found->second < rows ? found->second : 0;
}

void UIPickerView::reloadAllComponents() {
    std::erase_if(selected_, [&](const auto& entry) { return !exists(entry.second, entry.first); });
}

bool UIPickerView::spin(long row, long component) {
    if (!exists(row, component)) return false;
    // Stored before the delegate is told, so that it already reads the new selection.
    selected_[component] = row;
    // Keeps the picker alive should the delegate release it during the call.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->pickerViewDidSelectRow(*this, row, component);
    return true;
}

}  // namespace platform::uikit
