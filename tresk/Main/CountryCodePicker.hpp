#pragma once
// The debug console's wheel of countries for overriding the country code: every ISO region
// by its name, five favoured countries first, the current country code preselected (silently).
// Each row the tester turns to goes to the delegate (held weakly) as its code; the picker itself
// changes nothing. The list is built once, when the picker is made. Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/UIPickerView.hpp"
#include "platform/uikit/UIView.hpp"
#include "tresk/Main/CountryCodePickerDelegate.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"

namespace tresk {

class CountryCodePicker : public platform::uikit::UIView,
                          public platform::uikit::UIPickerViewDataSource,
                          public platform::uikit::UIPickerViewDelegate {
public:
    struct Country {
        std::string code;
        std::string name;
        bool operator==(const Country&) const = default;
    };
    using UIPickerView = platform::uikit::UIPickerView;

    static platform::objc::Class* classObject();
    /// The only way to make a picker (there is none from an archive).
    static std::shared_ptr<CountryCodePicker> make(platform::uikit::CGRect frame);
    CountryCodePicker();

    std::shared_ptr<CountryCodePickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CountryCodePickerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<Country>& countries() const { return countries_; }
    /// The wheel the picker shows.
    const std::shared_ptr<UIPickerView>& pickerView() const { return pickerView_; }

    long numberOfComponentsIn(UIPickerView&) override { return 1; }
    long pickerViewNumberOfRowsInComponent(UIPickerView&, long) override { return static_cast<long>(countries_.size()); }
    std::optional<std::string> pickerViewTitleForRow(UIPickerView&, long row, long) override;
    void pickerViewDidSelectRow(UIPickerView&, long row, long) override;

    /// Every ISO code with the platform's name for it, the favoured names moved to the front.
    static std::vector<Country> buildCountries(const std::vector<std::string>& codes);

private:
    void setupPickerView();

    Injected<OVSettingsLocationProviding> locationResolver_;
    std::weak_ptr<CountryCodePickerDelegate> delegate_;
    const std::vector<Country> countries_;
    std::shared_ptr<UIPickerView> pickerView_;
};

}  // namespace tresk
