// The facade's costs as a host feels them, each from a fresh device and store:
// - BM_LogEventOnCallersThread: one logEvent call with a 5-key dictionary on the caller's
//   thread (mean and p99 of single calls, in microseconds);
// - BM_LogEventMovedIn: the same with the dictionary moved into the call;
// - BM_EventsStoredPerSecond: events logged, stored on the analytics queue and made durable,
//   per second (the store's durable writes included);
// - BM_MemoryPerPendingEvent: the memory 100,000 events waiting for upload take, next to the
//   size of each as compact JSON in its upload body (and as a stored entity), measured in a
//   process of its own.
// The events endpoint is a closed loopback port, so nothing leaves the device and the stored
// events stay pending.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchDevice.hpp"
#include "bench/support/FreshProcess.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/URL.hpp"
#include "tests/support/DurablePoint.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/EventsDataCollector.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

using Clock = std::chrono::steady_clock;

Dictionary fiveKeys(int i) {
    return Dictionary{{"screen", Value("product_detail")},
                      {"product_id", Value(4000 + i)},
                      {"price", Value(19.99)},
                      {"currency", Value("EUR")},
                      {"promoted", Value(i % 2 == 0)}};
}

void drainAnalytics() { tresk::NamedQueues::analytics()->sync([] {}); }

/// A started facade over a device of its own; ended (as a process end would) when destroyed.
struct StartedFacade {
    ovbench::BenchDevice device{true};
    std::shared_ptr<tresk::OVAnalytics> analytics;

    StartedFacade() {
        platform::foundation::Bundle::main().setInfoValue("CFBundleShortVersionString", Value("1.0"));
        analytics = tresk::OVAnalytics::shared();
        analytics->configSetAppName("bench");
        analytics->configSetAnalyticsURL(*platform::foundation::URL::fromString("http://127.0.0.1:9/events"));
        tresk::OVAnalytics::configSetSettingsURL(*platform::foundation::URL::fromString("http://127.0.0.1:9/settings"));
        analytics->start();
        for (int i = 0; i < 3; ++i) drainAnalytics();
    }
    ~StartedFacade() {
        drainAnalytics();
        analytics.reset();
    }
};

/// Times single logEvent calls; `call(i)` makes one, `prepare(i)` what it needs, untimed.
template <typename Prepare, typename Call>
void timeSingleCalls(benchmark::State& state, Prepare&& prepare, Call&& call) {
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        auto argument = prepare(micros.size());
        const auto start = Clock::now();
        call(std::move(argument));
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        micros.push_back(elapsed.count() * 1e6);
        // Keep the queue from growing without end; the drain is outside the measured calls.
        if (micros.size() % 1000 == 0) drainAnalytics();
    }
    drainAnalytics();
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) sum += m;
    state.counters["mean_us"] = micros.empty() ? 0 : sum / static_cast<double>(micros.size());
    state.counters["p99_us"] = micros.empty() ? 0 : micros[micros.size() * 99 / 100];
    state.SetItemsProcessed(state.iterations());
}

void BM_LogEventOnCallersThread(benchmark::State& state) {
    StartedFacade facade;
    const Dictionary data = fiveKeys(1);
    timeSingleCalls(state, [](std::size_t) { return 0; }, [&](int) { facade.analytics->logEvent("screen_view", data); });
}
BENCHMARK(BM_LogEventOnCallersThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LogEventMovedIn(benchmark::State& state) {
    StartedFacade facade;
    timeSingleCalls(state, [](std::size_t i) { return fiveKeys(static_cast<int>(i)); },
                    [&](Dictionary data) { facade.analytics->logEvent("screen_view", std::move(data)); });
}
BENCHMARK(BM_LogEventMovedIn)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_EventsStoredPerSecond(benchmark::State& state) {
    StartedFacade facade;
    const int perRound = static_cast<int>(state.range(0));
    auto repository = tresk::OVAnalyticsInternals::dataRepository(*facade.analytics);
    std::chrono::duration<double> elapsed{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < perRound; ++i) facade.analytics->logEvent("screen_view", fiveKeys(i));
        ovtest::makeStoredEventsDurable(repository);
        elapsed += Clock::now() - start;
    }
    state.counters["stored_events"] = static_cast<double>(repository->countOfEvents());
    state.counters["us_per_event"] = elapsed.count() * 1e6 / static_cast<double>(state.iterations() * perRound);
    state.SetItemsProcessed(state.iterations() * perRound);
}
// A fixed number of rounds, so the backlog the durable writes cover is the same in every run
// (from 0 to 10,000 events).
BENCHMARK(BM_EventsStoredPerSecond)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kPendingEvents = 100000;

/// The mean size of a stored event as compact JSON: the entity file's objects, read and
/// written again by a JSON library of their own.
double entityJSONBytesPerEvent(const std::shared_ptr<tresk::DataRepository>& repository) {
    ovtest::makeStoredEventsDurable(repository);
    std::ifstream file(platform::foundation::Sandbox::applicationSupport() / "tresk-analytics" / "Event.json");
    const auto stored = nlohmann::json::parse(file, nullptr, false);
    if (!stored.is_object() || !stored.contains("objects") || stored["objects"].empty()) return 0;
    double bytes = 0;
    for (const auto& event : stored["objects"]) bytes += static_cast<double>(event.dump().size());
    return bytes / static_cast<double>(stored["objects"].size());
}

/// The mean size of a pending event as compact JSON in the body that uploads it (the oldest
/// 100), the header's share left out.
double uploadJSONBytesPerEvent(const std::shared_ptr<tresk::DataRepository>& repository) {
    tresk::EventsDataCollector collector(tresk::SenderDataStorage::of(repository), std::make_shared<tresk::ModelsDataMapper>(),
                                         std::make_shared<tresk::Dispatcher>(tresk::NamedQueues::analytics()));
    std::optional<platform::foundation::Data> body;
    platform::dispatch::DispatchSemaphore done;
    collector.getDataLimit(100, [&](std::optional<platform::foundation::Data> data, std::vector<platform::foundation::UUID>,
                                    std::int64_t) {
        body = std::move(data);
        done.signal();
    });
    done.wait();
    if (!body) return 0;
    const auto groups = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
    double bytes = 0, events = 0;
    for (const auto& group : groups.is_array() ? groups : nlohmann::json::array()) {
        if (!group.is_object() || !group.contains("events")) continue;
        for (const auto& event : group["events"]) {
            bytes += static_cast<double>(event.dump().size());
            ++events;
        }
    }
    return events > 0 ? bytes / events : 0;
}

ovbench::Figures memoryOfPendingEvents(const std::vector<std::string>&) {
    StartedFacade facade;
    auto repository = tresk::OVAnalyticsInternals::dataRepository(*facade.analytics);
    const auto before = repository->countOfEvents();
    ovbench::MemoryProbe::trimHeap();
    const double residentBefore = static_cast<double>(ovbench::MemoryProbe::residentBytes());
    ovbench::MemoryProbe::resetPeak();
    for (int i = 0; i < kPendingEvents; ++i) {
        facade.analytics->logEvent("screen_view", fiveKeys(i));
        // Bursts of 1,000, as in the call timings. The dictionaries a burst moves in wait for the
        // analytics queue and are freed there; the caller's heap keeps that room for the next
        // burst, a fixed amount per burst (about 6 MB for 10,000), not a cost of pending events.
        if (i % 1000 == 999) drainAnalytics();
    }
    drainAnalytics();
    const double pending = static_cast<double>(repository->countOfEvents() - before);
    const double asTheHostSees = static_cast<double>(ovbench::MemoryProbe::residentBytes()) - residentBefore;
    const double peak = static_cast<double>(ovbench::MemoryProbe::peakBytes()) - residentBefore;
    ovbench::MemoryProbe::trimHeap();
    const double trimmed = static_cast<double>(ovbench::MemoryProbe::residentBytes()) - residentBefore;
    const double jsonPerEvent = uploadJSONBytesPerEvent(repository);
    return {{"pending_events", pending},
            {"json_bytes_per_event", jsonPerEvent},
            {"entity_json_bytes_per_event", entityJSONBytesPerEvent(repository)},
            {"bytes_per_event", asTheHostSees / pending},
            {"bytes_per_event_trimmed", trimmed / pending},
            {"peak_bytes_per_event", peak / pending},
            {"ratio_to_json", asTheHostSees / pending / jsonPerEvent},
            {"ratio_to_json_trimmed", trimmed / pending / jsonPerEvent}};
}
[[maybe_unused]] const bool registeredMemory = (ovbench::registerMeasurement("pending-memory", memoryOfPendingEvents), true);

void BM_MemoryPerPendingEvent(benchmark::State& state) {
    for (auto _ : state) {
        auto figures = ovbench::measureInFreshProcess("pending-memory", {});
        if (figures.empty()) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        for (const auto& [key, value] : figures) state.counters[key] = value;
    }
}
BENCHMARK(BM_MemoryPerPendingEvent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

OV_BENCHMARK_MAIN();
