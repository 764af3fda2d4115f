// The entity store at its edges, each measured in a process of its own:
// - BM_LongForeground/uploads:{0,1}: 360,000 events stored in the foreground at 100 events a
//   second of simulated time (no background trip, so no full save the app asks for), with
//   uploads failing (nothing removed) or succeeding (each second's events removed once sent).
//   Figures: the journals left on disk, and the next launch's load time and peak memory next
//   to the size of the files.
// - BM_BackgroundTrips: a host logging 3,000 events a second through the facade, moving to the
//   background and back every 400 events, uploading to the loopback collector, for 60 s of wall
//   time. Figures: events stored and uploaded per second, and the backlog of logged events not
//   yet stored at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "bench/support/BenchDevice.hpp"
#include "bench/support/FreshProcess.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "support/Collector.hpp"
#include "support/DurablePoint.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"

using namespace tresk;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using ovbench::MemoryProbe;
constexpr double kMegabyte = MemoryProbe::kMegabyte;

std::shared_ptr<DataRepository> makeRepository() {
    return DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false,
                                                                   [] { return std::optional<std::string>("1.0"); });
}

fs::path storageFolder() { return platform::foundation::Sandbox::applicationSupport() / "tresk-analytics"; }

/// Bytes of the store's files whose names contain `part`.
double folderMegabytes(const std::string& part) {
    double total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(storageFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename().string().find(part) != std::string::npos)
            total += static_cast<double>(it->file_size(ec));
    }
    return total / kMegabyte;
}


// Arguments: the root to leave the files in, and whether uploads succeed ("1") or fail ("0").
ovbench::Figures longForeground(const std::vector<std::string>& arguments) {
    constexpr int kEvents = 360000;
    constexpr int kPerSecond = 100;
    ovbench::BenchDevice device(arguments.at(0), false);
    const bool uploadsSucceed = arguments.at(1) == "1";
    auto repository = makeRepository();
    std::vector<platform::foundation::Dictionary> experiments{{{"id", 12}, {"variant", "b"}}};
    std::vector<std::string> segments{"vip"};
    double peakJournal = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kEvents; ++i) {
        EventContext context{1767225600000.0 + i * (1000.0 / kPerSecond), 0, "DE", "de", 42, false};
        repository->addEventName("level_up", "1767225600000_DEVICE", experiments, segments,
                                 {{"level", i}, {"screen", "home"}, {"premium", true}}, context);
        if ((i + 1) % kPerSecond != 0) continue;
        // A second has passed: what an accepted upload held is removed.
        if (uploadsSucceed) {
            auto sent = repository->fetchEventsWith(
                FetchParameters(std::nullopt, std::vector<SortDescriptor>{SortDescriptor("timestamp", true)}, kPerSecond));
            std::vector<platform::foundation::UUID> ids;
            for (const auto& event : sent) ids.push_back(event->objectID());
            repository->removeEventsWithIDs(ids);
        }
        if ((i + 1) % (kPerSecond * 60) == 0) peakJournal = std::max(peakJournal, folderMegabytes(".journal."));
    }
    repository->flushJournal();
    repository->waitForRequestedSaves();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return {{"store_s", elapsed.count()},
            {"journal_MB", folderMegabytes(".journal.")},
            {"journal_peak_MB", std::max(peakJournal, folderMegabytes(".journal."))},
            {"entity_files_MB", folderMegabytes(".json")},
            {"stored_events", static_cast<double>(repository->countOfEvents())}};
}
[[maybe_unused]] const bool registeredForeground = (ovbench::registerMeasurement("foreground", longForeground), true);

// Argument: the root holding the files to load.
ovbench::Figures relaunch(const std::vector<std::string>& arguments) {
    ovbench::BenchDevice device(arguments.at(0), false);
    const double files = folderMegabytes("");
    std::shared_ptr<DataRepository> repository;
    std::chrono::duration<double> elapsed{};
    const double peak = MemoryProbe::peakAddedMegabytes([&] {
        const auto start = Clock::now();
        repository = makeRepository();  // loads the files and replays the journals
        benchmark::DoNotOptimize(repository->countOfEvents());
        elapsed = Clock::now() - start;
    });
    repository->waitForRequestedSaves();
    return {{"load_ms", elapsed.count() * 1e3},
            {"loaded_events", static_cast<double>(repository->countOfEvents())},
            {"peak_added_MB", peak},
            {"files_MB", files},
            {"peak_to_files", files > 0 ? peak / files : 0}};
}
[[maybe_unused]] const bool registeredRelaunch = (ovbench::registerMeasurement("relaunch", relaunch), true);

void BM_LongForeground(benchmark::State& state) {
    const fs::path root = ovbench::BenchDevice::makeTemporaryRoot();
    for (auto _ : state) {
        auto stored = ovbench::measureInFreshProcess("foreground", {root.string(), std::to_string(state.range(0))});
        auto loaded = ovbench::measureInFreshProcess("relaunch", {root.string()});
        if (stored.empty() || loaded.empty()) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        state.SetIterationTime(loaded.at("load_ms") / 1e3);
        for (const auto& [key, value] : stored) state.counters[key] = value;
        for (const auto& [key, value] : loaded) state.counters["relaunch_" + key] = value;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_LongForeground)->ArgName("uploads")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument: seconds to run.
ovbench::Figures backgroundTrips(const std::vector<std::string>& arguments) {
    constexpr const char* kKey = "bench-secret:bench-public";
    constexpr int kPerSecond = 3000;
    constexpr int kTripEvery = 400;
    const double seconds = std::stod(arguments.at(0));
    ovtest::Collector::Options options;
    options.signingKey = kKey;
    std::string failure;
    auto collector = ovtest::Collector::start(options, &failure);
    if (!collector) return {};
    // Left to the process's end: tearing the device down would wait for the backlog.
    [[maybe_unused]] auto* device = new ovbench::BenchDevice(true);
    platform::foundation::Bundle::main().setInfoValue("CFBundleShortVersionString", platform::foundation::Value("1.0"));
    auto analytics = OVAnalytics::shared();
    analytics->configSetAppName("bench-host");
    analytics->configSetSigningKey(kKey);
    analytics->configSetAnalyticsURL(*platform::foundation::URL::fromString(collector->url("/events").absoluteString()));
    OVAnalytics::configSetSettingsURL(*platform::foundation::URL::fromString(collector->url("/settings").absoluteString()));
    analytics->configSetTimeInterval(1);
    platform::uikit::ApplicationDriver::finishLaunching();
    analytics->start();
    NamedQueues::analytics()->sync([] {});
    auto repository = OVAnalyticsInternals::dataRepository(*analytics);

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::int64_t logged = 0;
    for (auto now = start; now < end; now = Clock::now()) {
        const auto due = static_cast<std::int64_t>(std::chrono::duration<double>(now - start).count() * kPerSecond);
        for (; logged < due; ++logged) {
            OVAnalytics::logEvent("bench_tick", platform::foundation::Dictionary{{"n", platform::foundation::Value(logged)}});
            if ((logged + 1) % kTripEvery == 0) {
                platform::uikit::ApplicationDriver::moveToBackground();
                platform::uikit::ApplicationDriver::returnToForeground();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // Taken at once, as the host would see it: what is stored now, what the collector accepted;
    // the rest is still waiting on the analytics queue.
    const std::int64_t stored = repository->countOfEvents();
    std::set<std::int64_t> uploaded;
    for (const auto& record : collector->received()) {
        const auto* answered = record.find("answered");
        const auto* status = answered ? answered->find("status") : nullptr;
        const auto* json = record.find("json");
        if (!status || status->int64Value().value_or(0) != 200 || !json || !json->asArray()) continue;
        for (const auto& group : *json->asArray()) {
            const auto* events = group.find("events");
            if (!events || !events->asArray()) continue;
            for (const auto& event : *events->asArray()) {
                const auto* data = event.find("data");
                const auto* n = data ? data->find("n") : nullptr;
                if (n && n->int64Value()) uploaded.insert(*n->int64Value());
            }
        }
    }
    std::int64_t uploadedBench = static_cast<std::int64_t>(uploaded.size());
    const double backlog = static_cast<double>(logged - uploadedBench) - static_cast<double>(stored);
    const double wall = elapsed.count();
    std::fflush(nullptr);
    return {{"run_s", wall},
            {"logged_per_s", static_cast<double>(logged) / wall},
            {"stored_per_s", static_cast<double>(logged) / wall - std::max(0.0, backlog) / wall},
            {"uploaded_per_s", static_cast<double>(uploadedBench) / wall},
            {"not_yet_stored", std::max(0.0, backlog)},
            {"stored_waiting", static_cast<double>(stored)}};
}
[[maybe_unused]] const bool registeredTrips = (ovbench::registerMeasurement("trips", backgroundTrips), true);

void BM_BackgroundTrips(benchmark::State& state) {
    for (auto _ : state) {
        auto figures = ovbench::measureInFreshProcess("trips", {std::to_string(state.range(0))});
        if (figures.empty()) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        state.SetIterationTime(figures.at("run_s"));
        for (const auto& [key, value] : figures) state.counters[key] = value;
    }
}
BENCHMARK(BM_BackgroundTrips)->ArgName("seconds")->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

OV_BENCHMARK_MAIN();
