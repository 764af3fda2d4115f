#pragma once
// A picker of wheels (components) of rows. Selecting a row from code tells the delegate
// nothing; a user's spin (`spin`, what the driver calls) selects the row and then tells the
// delegate. A wheel nobody turned shows its first row. Data source and delegate are weak.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIPickerViewDataSource.hpp"
#include "platform/uikit/UIPickerViewDelegate.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

class UIPickerView : public UIView {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIPickerView> make() { return std::make_shared<UIPickerView>(); }
    UIPickerView() : UIView(classObject()) {}

    std::shared_ptr<UIPickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UIPickerViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    std::shared_ptr<UIPickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIPickerViewDelegate> delegate) { delegate_ = std::move(delegate); }

    long numberOfComponents();
    long numberOfRowsInComponent(long component);
    /// The delegate's title for the row, or none.
    std::optional<std::string> titleForRow(long row, long component);

    /// Ignored for a row or component the data source does not have.
    void selectRow(long row, long component, bool animated);
    /// The row shown: the one selected, else 0; -1 for a wheel without rows.
    long selectedRowInComponent(long component);
    /// Forgets selections of rows that no longer exist.
    void reloadAllComponents();

    /// A user's spin to `row`; false (and nothing happens) for a row that does not exist.
    bool spin(long row, long component);

private:
    bool exists(long row, long component);

    std::weak_ptr<UIPickerViewDataSource> dataSource_;
    std::weak_ptr<UIPickerViewDelegate> delegate_;
    std::map<long, long> selected_;
};

}  // namespace platform::uikit
