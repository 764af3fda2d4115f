/*
 * Checks the country picker: the order and naming of its rows, the row selected at the start and
 * what its delegate hears. The current country comes from a location provider found through the
 * shared dependency resolver, so tests register a stub there before they make a picker. Spins are
 * simulated on the wheel, and a recording delegate collects the codes reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSLocale.hpp"
#include "platform/uikit/UIDriver.hpp"
#include "platform/uikit/ViewTreeRenderer.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/CountryCodePicker.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"

using namespace tresk;
using platform::uikit::CGRect;
using platform::uikit::UIDriver;

namespace {

// Answers with a fixed country code and ignores whatever is reported back, so the code stays the
// same throughout a test.
class StubLocation final : public OVSettingsLocationProviding {
public:
    explicit StubLocation(std::string code) : code_(std::move(code)) {}
    bool locationResolvedFromGps() override { return false; }
    std::string countryCode() override { return code_; }
    void didReceiveCountryCode(const std::string&) override {}
    void didReceiveLatitude(const std::string&, const std::string&) override {}

private:
    std::string code_;
};

class RecordingPickerDelegate final : public CountryCodePickerDelegate {
public:
    void didSelectCountryCode(const std::string& code) override { codes.push_back(code); }
    std::vector<std::string> codes;
};

class CountryCodePickerTest : public ovtest::PlatformFixture {
protected:
    static std::shared_ptr<CountryCodePicker> pickerFor(const std::string& countryCode) {
        // Registration comes before the picker is made, so that the picker can find this stub. A
        // later call replaces the earlier stub, which lets one test try several codes in a loop.
        DependencyResolver::shared().registerComponent<OVSettingsLocationProviding>(std::make_shared<StubLocation>(countryCode));
        return CountryCodePicker::make(CGRect{{0, 500}, {320, 300}});
    }
};

}  // namespace

TEST_F(CountryCodePickerTest, TheFavouredCountriesComeFirstThenEveryOtherCodeInOrder) {
    auto picker = pickerFor("US");
    const auto& countries = picker->countries();
    const auto codes = platform::foundation::NSLocale::isoCountryCodes();
    // Equal sizes show that favoured countries are moved to the top, not repeated there.
    ASSERT_EQ(countries.size(), codes.size());

    std::vector<CountryCodePicker::Country> first(countries.begin(), countries.begin() + 6);
    EXPECT_EQ(first, (std::vector<CountryCodePicker::Country>{{"US", "United States"},
                                                              {"RU", "Russia"},
                                                              {"JP", "Japan"},
                                                              {"CN", "China mainland"},
                                                              {"AM", "Armenia"},
                                                              {"AD", "Andorra"}}));
    std::vector<std::string> rest;
    // Starts at index 5, Andorra. Armenia at index 4 is still a favourite: by code order AM would
    // come after AD.
    for (auto it = countries.begin() + 5; it != countries.end(); ++it) rest.push_back(it->code);
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    // The picker sits at y 500, but the wheel's frame is relative to the picker and so starts at
    // zero.
    EXPECT_EQ(picker->pickerView()->frame(), (CGRect{{0, 0}, {320, 300}}));
}

TEST_F(CountryCodePickerTest, NamesThePlatformLacksAreReportedAndNoCodesGiveNoRows) {
    // Neither code is a favourite, so the input order stays. A code without a name keeps its row
    // and shows a message instead, so no country silently disappears.
    EXPECT_EQ(CountryCodePicker::buildCountries({"DE", "Q7"}),
              (std::vector<CountryCodePicker::Country>{{"DE", "Germany"}, {"Q7", "Country not found for code: Q7"}}));
    EXPECT_TRUE(CountryCodePicker::buildCountries({}).empty());
}

TEST_F(CountryCodePickerTest, TheCurrentCodeIsPreselectedWithoutTellingTheDelegate) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    // An empty or unknown code falls back to the first row, which is the United States.
    const Case cases[] = {{"DE", "Germany"}, {"AM", "Armenia"}, {"", "United States"}, {"XX", "United States"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto picker = pickerFor(c.stored);
        auto delegate = std::make_shared<RecordingPickerDelegate>();
        // Attached before the wheel is asked for, so a report sent while its row is being selected
        // would be recorded and fail the check below.
        picker->setDelegate(delegate);
        auto wheel = picker->pickerView();
        EXPECT_EQ(wheel->titleForRow(wheel->selectedRowInComponent(0), 0), c.shown);
        EXPECT_TRUE(delegate->codes.empty());
    }
    DependencyResolver::shared().removeAll();  // no location resolver: the first row, nothing else
    auto picker = CountryCodePicker::make(CGRect{});
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 0);
}

TEST_F(CountryCodePickerTest, ASpinReportsTheRowsCodeToALivingDelegateOnly) {
    auto picker = pickerFor("US");
    auto delegate = std::make_shared<RecordingPickerDelegate>();
    picker->setDelegate(delegate);
    // Row 4 is the last favourite, Armenia, so the code reported has to be AM.
    EXPECT_TRUE(UIDriver::spin(picker->pickerView(), 4));
    EXPECT_EQ(delegate->codes, std::vector<std::string>{"AM"});
    EXPECT_EQ(platform::uikit::ViewTreeRenderer::render(picker), "picker \"Armenia\" (row 4 of " +
                                                                     std::to_string(picker->countries().size()) + ")\n");
    // The test gives up its reference, and the picker is expected not to keep the delegate alive.
    // The spin must still succeed with nobody left to call.
    delegate.reset();
    EXPECT_TRUE(UIDriver::spin(picker->pickerView(), 0));  // nobody to tell
}
