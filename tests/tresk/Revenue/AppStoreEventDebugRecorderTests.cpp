/*
 * Checks the debug records kept for store transactions: the name and details taken from a
 * transaction, the text they are printed as, and how the recorder files them by processing step.
 * The fixture moves the process to a distant time zone and a foreign locale, so expected texts in
 * UTC with plain digits hold only if the formatter ignores the process settings. Record dates come
 * from the fixture's clock, which the last test advances by hand.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/foundation/Locale.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Revenue/Debug/AppStoreEventDebugRecorder.hpp"

using namespace tresk;
using platform::foundation::Date;
using platform::foundation::DateFormatter;

namespace {

using S = TransactionState;

// The two dates are exactly 3600 seconds apart, which gives 12:34:56.789 and 13:34:56.000 in the
// expected text. The environment is set on the renewal but is not among its seven details.
StorePaymentTransactionRef modernWithOriginal() {
    auto original = StorePaymentTransaction::make(StorePayment{"monthly", 0, std::nullopt}, S::unknown(), Date{1714566896.789}, "500",
                                                  nullptr, TransactionSource::storeKit2, std::nullopt);
    return StorePaymentTransaction::make(StorePayment{"monthly", 1, std::nullopt}, S::renewal(), Date{1714570496.0}, "501", original,
                                         TransactionSource::storeKit2, TransactionEnvironment::production);
}

// Has no date, identifier or original, so the details drawn from those must be missing from the
// record.
StorePaymentTransactionRef classicFailure() {
    return StorePaymentTransaction::make(StorePayment{"gold", 1, std::nullopt}, S::failed(TransactionError::paymentCancelled), std::nullopt,
                                         std::nullopt, nullptr, TransactionSource::storeKit, std::nullopt);
}

// The process runs far from UTC, in a locale that writes dates its own way.
class AppStoreEventDebugRecorderTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        ovtest::PlatformFixture::SetUp();
        const char* old = getenv("TZ");
        hadTZ_ = old != nullptr;
        // Copied before setenv, because the pointer from getenv may no longer be valid once the
        // variable changes.
        if (old) oldTZ_ = old;
        setenv("TZ", "America/Los_Angeles", 1);
        // Makes the C library read the changed TZ. Local time in May is then seven hours behind
        // UTC, so a formatter using it would print 05:34 for 12:34.
        tzset();
        platform::foundation::Locale::setCurrent("ar_EG");
    }
    // Puts TZ back before the base fixture is torn down, and calls tzset again so that later tests
    // in the process see the restored zone.
    void TearDown() override {
        if (hadTZ_) setenv("TZ", oldTZ_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        ovtest::PlatformFixture::TearDown();
    }

private:
    // Tells an unset TZ from one set to an empty string, since the two can mean different zones.
    bool hadTZ_ = false;
    std::string oldTZ_;
};

}  // namespace

TEST_F(AppStoreEventDebugRecorderTest, ModernTransactionWithOriginalHasSevenDetailsInKeyOrder) {
    AppStoreEventDebugRecorder recorder;
    auto record = AppStoreEventDebugRecord::make(*modernWithOriginal(), Date{1}, recorder.dateFormatter());
    EXPECT_EQ(record.name, "renewal");
    EXPECT_EQ(record.info.size(), 7u);
    // Lines are sorted by key and joined without a trailing newline. Milliseconds are written even
    // when zero. The record's own date, Date{1}, does not appear.
    EXPECT_EQ(record.convertInfoToString(recorder.dateFormatter()),
              "original_transaction_date: 2024-05-01 12:34:56.789 UTC\n"
              "original_transaction_id: 500\n"
              "original_transaction_state: unknown\n"
              "product_id: monthly\n"
              "product_provider: sk2\n"
              "transaction_date: 2024-05-01 13:34:56.000 UTC\n"
              "transaction_id: 501");
}

TEST_F(AppStoreEventDebugRecorderTest, StateTextsAndBareClassicFailure) {
    AppStoreEventDebugRecorder recorder;
    auto record = AppStoreEventDebugRecord::make(*classicFailure(), Date{1}, recorder.dateFormatter());
    EXPECT_EQ(record.name, "failed (paymentCancelled)");
    // Missing values drop their whole line instead of printing an empty one.
    EXPECT_EQ(record.convertInfoToString(recorder.dateFormatter()), "product_id: gold\nproduct_provider: sk1");

    // States with a reason show it in brackets after the state; the others are the bare state
    // name.
    const std::pair<TransactionState, const char*> names[] = {
        {S::expired(SubscriptionExpirationReason::autoRenewDisabled), "expired (autoRenewDisabled)"},
        {S::expired(SubscriptionExpirationReason::didNotConsentToPriceIncrease), "expired (didNotConsentToPriceIncrease)"},
        {S::failed(TransactionError::cloudServiceIssue), "failed (cloudServiceIssue)"},
        {S::gracePeriod(), "gracePeriod"},
        {S::unfinished(), "unfinished"},
        {S::purchasing(), "purchasing"},
        {S::deferred(), "deferred"},
    };
    for (const auto& [state, name] : names) {
        auto t = StorePaymentTransaction::make(StorePayment{"gold", 1, std::nullopt}, state, std::nullopt, std::nullopt, nullptr,
                                               TransactionSource::storeKit, std::nullopt);
        EXPECT_EQ(AppStoreEventDebugRecord::make(*t, Date{1}, recorder.dateFormatter()).name, name);
    }
}

// Only dates go through the formatter passed in; the number is printed directly. "when" is
// inserted first but printed last, because the order follows the keys.
TEST_F(AppStoreEventDebugRecorderTest, DateValuesAreWrittenWithTheGivenFormatter) {
    AppStoreEventDebugRecord record;
    record.info["when"] = Date{0};
    record.info["count"] = 2;
    DateFormatter other;
    other.setDateFormat("yyyy/MM/dd");
    other.setLocale(platform::foundation::Locale("en_US_POSIX"));
    // Needed for the expected day: in the fixture's zone, Date{0} still falls on 1969/12/31.
    other.setTimeZone(platform::foundation::TimeZone("UTC"));
    EXPECT_EQ(record.convertInfoToString(other), "count: 2\nwhen: 1970/01/01");
}

TEST_F(AppStoreEventDebugRecorderTest, RecordsAreFiledByStepWithTheirOwnDates) {
    AppStoreEventDebugRecorder recorder;
    EXPECT_TRUE(recorder.allDebugRecords().empty());

    auto t = modernWithOriginal();
    recorder.saveTransaction(*t, AppStoreEventDebugRecordType::handled);
    auto early = recorder.allDebugRecords();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early.count(AppStoreEventDebugRecordType::handled), 1u);

    // Read after the first save, yet expected to equal that record's date, so the test relies on
    // the clock standing still until advance is called.
    double start = clock().now();
    clock().advance(1.5);
    recorder.saveTransaction(*t, AppStoreEventDebugRecordType::emitted);
    clock().advance(1.5);
    recorder.saveTransaction(*t, AppStoreEventDebugRecordType::tracked);

    auto all = recorder.allDebugRecords();
    ASSERT_EQ(all.size(), 3u);
    // Asserted rather than expected, because the checks below index element 0 of each list.
    for (auto type : kAllAppStoreEventDebugRecordTypes) ASSERT_EQ(all[type].size(), 1u);
    EXPECT_EQ(all[AppStoreEventDebugRecordType::handled][0].date, Date{start});
    EXPECT_EQ(all[AppStoreEventDebugRecordType::emitted][0].date, Date{start + 1.5});
    EXPECT_EQ(all[AppStoreEventDebugRecordType::tracked][0].date, Date{start + 3});
    // A copy taken before is not changed by later saves.
    EXPECT_EQ(early.size(), 1u);
    EXPECT_EQ(early[AppStoreEventDebugRecordType::handled].size(), 1u);

    // A second save under the same step is appended, so the list stays in the order of saving.
    recorder.saveTransaction(*classicFailure(), AppStoreEventDebugRecordType::handled);
    auto handled = recorder.allDebugRecords()[AppStoreEventDebugRecordType::handled];
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].name, "renewal");
    EXPECT_EQ(handled[1].name, "failed (paymentCancelled)");
}
