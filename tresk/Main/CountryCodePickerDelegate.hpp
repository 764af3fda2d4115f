#pragma once
// Told by the country-code picker which ISO country code the tester turned the wheel to.
#include <string>

namespace tresk {

class CountryCodePickerDelegate {
public:
    virtual ~CountryCodePickerDelegate() = default;
    virtual void didSelectCountryCode(const std::string& countryCode) = 0;
};

}  // namespace tresk
