// Revenue tracking's costs, each from a fresh device:
// - BM_TransactionsToStoredEvents/0|1: classic purchases delivered by the store driver, turned
//   into revenue events by the store manager and stored by the facade, per second; the argument
//   switches the transaction debug recorder off (0) or on (1);
// - BM_RecorderMemoryPer10000Records: what the debug recorder holds for 10,000 records of
//   transactions that exist anyway, measured in a process of its own.
// The events endpoint is a closed loopback port, so the stored events stay on the device.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchDevice.hpp"
#include "bench/support/FreshProcess.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/store/SKPaymentTransaction.hpp"
#include "platform/store/StoreDriver.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Revenue/AppStoreManager.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::store::StoreDriver;

// Transactions in one delivery; the 10 iterations registered below make 10,000 in a run.
constexpr int kPerDelivery = 1000;

// The serial sets both identifier and date, so different serials give distinct purchases: 3
// becomes "bench-3", dated 1,700,000,003.
platform::store::SKPaymentTransactionRef purchased(int serial) {
    platform::store::SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = "bench.coins";
    f.transactionState = platform::store::SKPaymentTransactionStatePurchased;
    f.transactionIdentifier = "bench-" + std::to_string(serial);
    f.transactionDate = platform::foundation::Date{1'700'000'000.0 + serial};
    return platform::store::SKPaymentTransaction::make(std::move(f));
}

/// Waits, bounded, until the device holds `count` events, letting the revenue and analytics
/// queues run.
bool waitForStoredEvents(tresk::DataRepository& repository, std::int64_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        // The revenue queue is drained first, since its work can put events on the analytics
        // queue; in the reverse order those would wait for another pass.
        tresk::NamedQueues::revenueTracking()->sync([] {});
        tresk::NamedQueues::analytics()->sync([] {});
        // At least, not exactly, so extra events stored meanwhile cannot make the wait miss its
        // target.
        if (repository.countOfEvents() >= count) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

void BM_TransactionsToStoredEvents(benchmark::State& state) {
    ovbench::BenchDevice device{true};
    platform::foundation::Bundle::main().setInfoValue("CFBundleShortVersionString", platform::foundation::Value("1.0"));
    StoreDriver::ProductEntry coins;
    coins.identifier = "bench.coins";
    coins.title = "Coins";
    // Read from text because 0.99 has no exact value as a binary double.
    coins.price = *platform::foundation::Decimal::fromString("0.99");
    coins.type = platform::store::ProductType::consumable();
    // The product is in the driver before tracking is configured with its identifier, so the
    // lookup has something to find.
    StoreDriver::setProducts({coins});

    auto analytics = tresk::OVAnalytics::shared();
    analytics->configSetAppName("bench");
    analytics->configSetAnalyticsURL(*platform::foundation::URL::fromString("http://127.0.0.1:9/events"));
    tresk::OVAnalytics::configSetSettingsURL(*platform::foundation::URL::fromString("http://127.0.0.1:9/settings"));
    analytics->start();
    analytics->configSetRevenueTracking({"bench.coins"});
    tresk::OVAnalytics::configSetRevenueDebugEnabled(state.range(0) != 0);
    auto repository = tresk::OVAnalyticsInternals::dataRepository(*analytics);
    auto store = tresk::OVAnalyticsInternals::store(*analytics);
    // The product reaches the store's cache some time after tracking is configured. Waiting for it
    // keeps that delay out of the first timed delivery; after 10 seconds the run goes on without
    // it.
    const auto known = Clock::now() + std::chrono::seconds(10);
    while (!store->cachedProduct("bench.coins") && Clock::now() < known) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Runs on across iterations, so no identifier is delivered twice: the second delivery starts
    // at 1000.
    int serial = 0;
    std::chrono::duration<double> elapsed{0};
    for (auto _ : state) {
        // Lets events already queued be stored before the count is read. Otherwise they would
        // count towards the new target and end the wait early. With 2,000 stored, the target is
        // 3,000.
        tresk::NamedQueues::analytics()->sync([] {});
        const std::int64_t target = repository->countOfEvents() + kPerDelivery;
        // Built before the clock starts, so making the transactions is not part of the measured
        // time.
        std::vector<platform::store::SKPaymentTransactionRef> delivery;
        for (int i = 0; i < kPerDelivery; ++i) delivery.push_back(purchased(serial++));
        const auto start = Clock::now();
        StoreDriver::deliverClassicTransactions(delivery);
        if (!waitForStoredEvents(*repository, target)) {
            state.SkipWithError("the events were not stored in time");
            break;
        }
        elapsed += Clock::now() - start;
        // UseManualTime reports this value, which spans delivery to the last stored event. The sum
        // in elapsed serves only the per-transaction counter.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const auto records = store->allDebugRecords();
    // The map may have no entry for this type, and at() would throw then, so the key is checked
    // first.
    state.counters["tracked_records"] =
        records.count(tresk::AppStoreEventDebugRecordType::tracked) ? records.at(tresk::AppStoreEventDebugRecordType::tracked).size() : 0;
    // For example, 2.5 s over 10,000 transactions gives 250 µs. The divisor falls back to 1 if
    // nothing was delivered.
    state.counters["us_per_transaction"] = elapsed.count() * 1e6 / static_cast<double>(serial ? serial : 1);
    state.SetItemsProcessed(serial);
    // Tracking stops first, then the queues are drained in the order the work flows, so work
    // already queued finishes while the device still exists. The device is declared first and
    // therefore destroyed last.
    tresk::OVAnalytics::disableRevenueTracking();
    tresk::NamedQueues::revenueTracking()->sync([] {});
    tresk::NamedQueues::analytics()->sync([] {});
}
BENCHMARK(BM_TransactionsToStoredEvents)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kRecords = 10000;

// The transactions are made before the baseline and stay alive past the last reading, so the
// growth in resident memory comes from saving the records and not from the transactions
// themselves.
ovbench::Figures memoryOfRecords(const std::vector<std::string>&) {
    std::vector<tresk::StorePaymentTransactionRef> transactions;
    transactions.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) transactions.push_back(tresk::StorePaymentTransaction::fromSKTransaction(*purchased(i)));
    tresk::AppStoreEventDebugRecorder recorder;
    // Heap room freed while building the transactions could otherwise be reused by the recorder
    // and hide part of its growth.
    ovbench::MemoryProbe::trimHeap();
    const double before = static_cast<double>(ovbench::MemoryProbe::residentBytes());
    for (const auto& transaction : transactions) recorder.saveTransaction(*transaction, tresk::AppStoreEventDebugRecordType::emitted);
    // Read before allDebugRecords() is called below, so whatever that call allocates is not
    // counted. If 2,000,000 bytes were held, the figure per record would be 200.
    const double held = static_cast<double>(ovbench::MemoryProbe::residentBytes()) - before;
    return {{"records", static_cast<double>(recorder.allDebugRecords().at(tresk::AppStoreEventDebugRecordType::emitted).size())},
            {"bytes_per_10000_records", held},
            {"bytes_per_record", held / kRecords}};
}
// The comma expression runs the registration during static initialization, before main, and leaves
// true for the constant. The name must match the one passed to measureInFreshProcess below.
[[maybe_unused]] const bool registeredMemory = (ovbench::registerMeasurement("recorder-memory", memoryOfRecords), true);

void BM_RecorderMemoryPer10000Records(benchmark::State& state) {
    for (auto _ : state) {
        auto figures = ovbench::measureInFreshProcess("recorder-memory", {});
        // An empty result means failure, so the benchmark is marked as failed instead of reporting
        // no counters.
        if (figures.empty()) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        for (const auto& [key, value] : figures) state.counters[key] = value;
    }
}
// One iteration, as the result is in the counters; the time shown is that of the whole measuring
// process.
BENCHMARK(BM_RecorderMemoryPer10000Records)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

OV_BENCHMARK_MAIN();
