// The carrier and technology rules of the radio information, over the simulated modem.
#include <gtest/gtest.h>

#include "platform/telephony/TelephonyDriver.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/TelephonyRadioInfoProvider.hpp"

using platform::telephony::CTCarrier;
using platform::telephony::TelephonyDriver;
using tresk::RadioInfoProviding;
using tresk::TelephonyRadioInfoProvider;

namespace {

using Carriers = std::map<std::string, CTCarrier>;
using Technologies = std::map<std::string, std::string>;

class RadioInfoProvidingTest : public ovtest::PlatformFixture {
protected:
    // One provider serves all rows of a test while the modem changes under it, so it has to ask
    // the driver on each call and not keep an earlier answer.
    TelephonyRadioInfoProvider info;
};

}  // namespace

TEST_F(RadioInfoProvidingTest, CarrierDescriptionJoinsTheCodesAsText) {
    EXPECT_EQ(RadioInfoProviding::carrierDescription({"310", "05"}), "31005");  // leading zero kept
    // An empty code still counts as text and joins as nothing; only a missing code, as in the next
    // two checks, leaves no description.
    EXPECT_EQ(RadioInfoProviding::carrierDescription({"262", ""}), "262");
    EXPECT_EQ(RadioInfoProviding::carrierDescription({std::nullopt, "01"}), std::nullopt);
    EXPECT_EQ(RadioInfoProviding::carrierDescription({"262", std::nullopt}), std::nullopt);
}

// The data service's carrier wins if it can be described. Otherwise the carriers are searched in
// key order for the first with both codes present and not empty. In "first complete one", a has no
// network code and b no country code, so c gives 208 + 10 = 20810.
TEST_F(RadioInfoProvidingTest, DefaultCarrierPrefersTheDataServiceThenTheFirstCompleteOne) {
    struct Case {
        const char* name;
        std::optional<Carriers> carriers;
        std::optional<std::string> dataService;
        std::optional<std::string> expected;
    } cases[] = {
        {"no modem", std::nullopt, std::nullopt, std::nullopt},
        {"data service", Carriers{{"a", {"262", "01"}}, {"b", {"310", "05"}}}, "b", "31005"},
        // Skipped by the search for the first complete carrier, but described for the data service.
        {"data service without network code", Carriers{{"a", {"262", ""}}, {"b", {"310", "05"}}}, "a", "262"},
        {"first complete one", Carriers{{"a", {"262", ""}}, {"b", {std::nullopt, "02"}}, {"c", {"208", "10"}}},
         std::nullopt, "20810"},
        {"data service undescribable", Carriers{{"a", {std::nullopt, "01"}}, {"b", {"310", "05"}}}, "a", "31005"},
        {"data service unknown", Carriers{{"a", {"262", "01"}}}, "z", "26201"},
        {"none complete", Carriers{{"a", {"262", ""}}, {"b", {"", "01"}}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The modem's fields are technologies, carriers and data service, in that order. Replacing
        // it whole leaves nothing of the previous row.
        TelephonyDriver::setModem({std::nullopt, c.carriers, c.dataService});
        EXPECT_EQ(info.defaultCarrier(), c.expected) << c.name;
    }
}

// An entry for the data service is final even when it is empty. Without such an entry, the names
// are walked without regard to case and empty values skipped: A is empty, so b gives T1.
TEST_F(RadioInfoProvidingTest, DefaultTechnologyPrefersTheDataServiceThenCaseInsensitiveOrder) {
    struct Case {
        const char* name;
        std::optional<Technologies> technologies;
        std::optional<std::string> dataService;
        std::optional<std::string> expected;
    } cases[] = {
        {"no modem", std::nullopt, std::nullopt, std::nullopt},
        {"data service", Technologies{{"a", "T1"}, {"b", "T2"}}, "b", "T2"},
        {"data service with an empty entry", Technologies{{"a", "T1"}, {"b", ""}}, "b", ""},
        // Byte order would be A, C, b and give T2.
        {"case-insensitive order", Technologies{{"A", ""}, {"b", "T1"}, {"C", "T2"}}, std::nullopt, "T1"},
        {"data service unknown", Technologies{{"a", "T1"}}, "z", "T1"},
        {"all empty", Technologies{{"a", ""}, {"b", ""}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TelephonyDriver::setModem({c.technologies, std::nullopt, c.dataService});
        // The row's name goes into the message because all rows fail on this same line.
        EXPECT_EQ(info.defaultRadioAccessTechnology(), c.expected) << c.name;
    }
}
