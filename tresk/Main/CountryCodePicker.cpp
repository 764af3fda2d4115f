/*
 * Turns a list of ISO codes into named rows and feeds them to a picker wheel, with the object
 * acting as the wheel's data source and delegate. The list is const, so a row number means the
 * same country when titles are asked for, when the current code is preselected and when a choice
 * is reported.
 */
#include "tresk/Main/CountryCodePicker.hpp"

#include <algorithm>
#include <array>

#include "platform/foundation/NSLocale.hpp"
#include "platform/objc/Runtime.hpp"

namespace tresk {

using namespace platform::uikit;
using platform::foundation::NSLocale;
using platform::foundation::NSLocaleKey;

namespace {

// Used for membership only; the order here does not set the order of the rows.
constexpr std::array<const char*, 5> kFavouredNames = {"Armenia", "Russia", "United States", "Japan", "China mainland"};

}  // namespace

platform::objc::Class* CountryCodePicker::classObject() {
    static auto* cls = platform::objc::Runtime::defineClass("OVTresk.CountryCodePicker", UIView::classObject(), {});
    return cls;
}

// Favoured rows end up in reverse order of their codes: AM, JP, US, if named as in the favoured
// list, become United States, Japan, Armenia, followed by the other countries in the order given.
std::vector<CountryCodePicker::Country> CountryCodePicker::buildCountries(const std::vector<std::string>& codes) {
    std::vector<Country> countries;
    std::vector<Country> favoured;  // in reverse order of meeting: each one met goes on top
    for (const auto& code : codes) {
        const auto identifier = NSLocale::localeIdentifierFromComponents({{NSLocaleKey::countryCode, code}});
        auto name = NSLocale(identifier).displayNameForKey(NSLocaleKey::identifier, identifier)
                        .value_or("Country not found for code: " + code);
        // The match is on the exact display name, not the code, so a favoured country whose name
        // comes back spelled differently stays among the ordinary rows.
        const bool isFavoured = std::find(kFavouredNames.begin(), kFavouredNames.end(), name) != kFavouredNames.end();
        (isFavoured ? favoured : countries).push_back(Country{code, std::move(name)});
    }
    std::reverse(favoured.begin(), favoured.end());
    countries.insert(countries.begin(), favoured.begin(), favoured.end());
    return countries;
}

CountryCodePicker::CountryCodePicker() : UIView(classObject()), countries_(buildCountries(NSLocale::isoCountryCodes())) {}

std::shared_ptr<CountryCodePicker> CountryCodePicker::make(CGRect frame) {
    auto picker = std::make_shared<CountryCodePicker>();
    picker->setFrame(frame);
    // The wheel is put in once the picker has an owner: it holds the picker weakly.
    picker->setupPickerView();
    return picker;
}

// Needs a shared owner, because shared_from_this throws without one; that is why make calls it and
// the constructor does not.
void CountryCodePicker::setupPickerView() {
    pickerView_ = UIPickerView::make();
    pickerView_->setFrame(bounds());
    auto self = std::static_pointer_cast<CountryCodePicker>(shared_from_this());
    pickerView_->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(self));
    pickerView_->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(self));
    pickerView_->setBackgroundColor(UIColor::white());
    addSubview(pickerView_);

    if (countries_.empty() || !locationResolver_) return;
    const auto current = locationResolver_->countryCode();
    // The search runs over the reordered list, so the distance from its start is already the
    // wheel's row.
    auto found = std::find_if(countries_.begin(), countries_.end(), [&](const Country& c) { return c.code == current; });
    // Selecting from code tells the delegate nothing; no match leaves the first row shown.
    if (found != countries_.end()) pickerView_->selectRow(found - countries_.begin(), 0, false);
}

std::optional<std::string> CountryCodePicker::pickerViewTitleForRow(UIPickerView&, long row, long) {
    if (row < 0 || row >= static_cast<long>(countries_.size())) return std::nullopt;
    return countries_[static_cast<std::size_t>(row)].name;
}

// A row outside the list is ignored. Locking the weak delegate keeps it alive for the length of
// the call, and with no delegate the choice goes nowhere.
void CountryCodePicker::pickerViewDidSelectRow(UIPickerView&, long row, long) {
    if (row < 0 || row >= static_cast<long>(countries_.size())) return;
    if (auto delegate = delegate_.lock()) delegate->didSelectCountryCode(countries_[static_cast<std::size_t>(row)].code);
}

}  // namespace tresk
