#pragma once
// Told by the country-code picker which ISO country code the tester turned the wheel to.
#include <string>

namespace tresk {

/// Thread: the main thread, as the picker's row is selected. Callback: none. Overlap: no (main thread).
class CountryCodePickerDelegate {
public:
    virtual ~CountryCodePickerDelegate() = default;
    virtual void didSelectCountryCode(const std::string& countryCode) = 0;
};

}  // namespace tresk
