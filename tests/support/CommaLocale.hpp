#pragma once
// While alive: a C++ global locale whose decimal point is a comma, and a C locale whose decimal
// point is a comma too (setlocale is what strtod and printf follow): a comma country's when the
// machine has one installed, else one made for the numbers alone with localedef, once per
// process, in a temporary folder, so the tests see a comma on any machine.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <string>

namespace ovtest {

class CommaLocale {
public:
    CommaLocale() : previousCpp_(std::locale::global(std::locale(std::locale::classic(), new Comma))) {
        previousC_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
            if (std::setlocale(LC_ALL, name)) return;
        MadeLocale::instance().use();
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousCpp_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    /// Whether printf writes a comma now (a test of locale-free output asserts it first).
    static bool printfWritesComma() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };

    // A locale of its own numbers only ("1,5"), compiled from a four-line definition.
    class MadeLocale {
    public:
        static MadeLocale& instance() {
            static MadeLocale made;
            return made;
        }
        void use() const {
            // LOCPATH is read by setlocale alone, and only for this call.
            ::setenv("LOCPATH", folder_.c_str(), 1);
            std::setlocale(LC_NUMERIC, "comma");
            ::unsetenv("LOCPATH");
        }
        ~MadeLocale() {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }

    private:
        MadeLocale()
            : folder_(std::filesystem::temp_directory_path() / ("ovtest-comma-locale-" + std::to_string(::getpid()))) {
            std::filesystem::create_directories(folder_);
            const auto source = folder_ / "comma.def";
            std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
            // -c: the other categories stay those of the C locale (localedef warns and writes).
            const std::string command = "localedef -c -i '" + source.string() + "' -f ANSI_X3.4-1968 '" +
                                        (folder_ / "comma").string() + "' >/dev/null 2>&1";
            (void)std::system(command.c_str());
        }
        std::filesystem::path folder_;
    };

    std::locale previousCpp_;
    std::string previousC_;
};

}  // namespace ovtest
