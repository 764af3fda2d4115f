#pragma once
// While alive: a C++ global locale whose decimal point is a comma, and the C locale of a comma
// country when the machine has one (setlocale is what strtod and printf follow).
#include <clocale>
#include <locale>
#include <string>

namespace ovtest {

class CommaLocale {
public:
    CommaLocale() : previousCpp_(std::locale::global(std::locale(std::locale::classic(), new Comma))) {
        previousC_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
            if (std::setlocale(LC_ALL, name)) break;
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousCpp_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

private:
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale previousCpp_;
    std::string previousC_;
};

}  // namespace ovtest
