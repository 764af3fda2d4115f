// The facade's costs as a host feels them: a logEvent call on the caller's thread, events
// stored per second through the whole road, and the memory that 100,000 events waiting for
// upload take. The events endpoint refuses connections, so nothing leaves the device and the
// stored events stay pending.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/URL.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/Main/OVAnalytics.hpp"

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

/// Kilobytes of a /proc/self/status line ("VmRSS", "VmHWM").
double statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

Dictionary fiveKeys(int i) {
    return Dictionary{{"screen", Value("product_detail")},
                      {"product_id", Value(4000 + i)},
                      {"price", Value(19.99)},
                      {"currency", Value("EUR")},
                      {"promoted", Value(i % 2 == 0)}};
}

/// One started facade for the whole program, over a temporary device.
tresk::OVAnalytics& analytics() {
    static std::shared_ptr<tresk::OVAnalytics> instance = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ov-facade-bench-XXXXXX").string();
        platform::foundation::Sandbox::setRoot(::mkdtemp(pattern.data()));
        static std::thread mainThread([] { platform::dispatch::MainLoop::run(); });
        mainThread.detach();
        auto facade = tresk::OVAnalytics::shared();
        facade->configSetAppName("bench");
        facade->configSetAnalyticsURL(*platform::foundation::URL::fromString("http://127.0.0.1:9/events"));
        facade->start();
        tresk::NamedQueues::analytics()->sync([] {});
        return facade;
    }();
    return *instance;
}

void drainAnalytics() { tresk::NamedQueues::analytics()->sync([] {}); }

void BM_LogEventOnCallersThread(benchmark::State& state) {
    auto& facade = analytics();
    const Dictionary data = fiveKeys(1);
    int logged = 0;
    for (auto _ : state) {
        facade.logEvent("screen_view", data);
        // Keep the queue from growing without end; the drain is not timed.
        if (++logged % 1000 == 0) {
            state.PauseTiming();
            drainAnalytics();
            state.ResumeTiming();
        }
    }
    drainAnalytics();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogEventOnCallersThread);

void BM_EventsStoredPerSecond(benchmark::State& state) {
    auto& facade = analytics();
    const int perRound = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < perRound; ++i) facade.logEvent("screen_view", fiveKeys(i));
        drainAnalytics();
    }
    state.SetItemsProcessed(state.iterations() * perRound);
}
BENCHMARK(BM_EventsStoredPerSecond)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MemoryOf100000PendingEvents(benchmark::State& state) {
    auto& facade = analytics();
    constexpr int kEvents = 100000;
    for (auto _ : state) {
        auto repository = facade.dataRepository();
        const auto before = repository->countOfEvents();
        const double rssBefore = statusKilobytes("VmRSS");
        for (int i = 0; i < kEvents; ++i) facade.logEvent("screen_view", fiveKeys(i));
        drainAnalytics();
        const double rssAfter = statusKilobytes("VmRSS");
        state.counters["pending_events"] = static_cast<double>(repository->countOfEvents() - before);
        state.counters["bytes_per_event"] = (rssAfter - rssBefore) * 1024.0 / kEvents;
        state.counters["peak_rss_MB"] = statusKilobytes("VmHWM") / 1024.0;
    }
}
BENCHMARK(BM_MemoryOf100000PendingEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
