// Costs of the entity store, each from a fresh device:
// - BM_AddEvents: events added to the store, without any write to disk;
// - BM_SaveEvents/N: one full save of N stored events and the peak memory the save adds
//   (10,000 next to 100,000 shows whether it grows with the backlog);
// - BM_LoadEvents/N: loading N stored events at start, its time and its peak memory next to
//   the size of the files.
// Saves and loads run in a process of their own, so one's peak does not hide another's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/support/BenchDevice.hpp"
#include "bench/support/FreshProcess.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"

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

void addEvents(DataRepository& repository, int count) {
    std::vector<platform::foundation::Dictionary> experiments{{{"id", 12}, {"variant", "b"}}};
    std::vector<std::string> segments{"vip"};
    for (int i = 0; i < count; ++i) {
        EventContext context{1767225600000.0 + i, 0, "DE", "de", 42, false};
        repository.addEventName("level_up", "1767225600000_DEVICE", experiments, segments,
                                {{"level", i}, {"screen", "home"}, {"premium", true}}, context);
    }
}

double filesMegabytes(DataRepository& repository) {
    double total = 0;
    for (const auto& [name, bytes] : repository.sizesOnDiskInDedicatedDirectory()) total += static_cast<double>(bytes);
    return total / kMegabyte;
}


void BM_AddEvents(benchmark::State& state) {
    constexpr int kEvents = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ovbench::BenchDevice device;
            auto repository = makeRepository();
            state.ResumeTiming();
            addEvents(*repository, kEvents);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_AddEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the number of events, and the root to leave the saved files in (a temporary
// one, removed, when absent).
ovbench::Figures saveEvents(const std::vector<std::string>& arguments) {
    const int events = std::stoi(arguments.at(0));
    std::optional<ovbench::BenchDevice> device;
    if (arguments.size() > 1) {
        device.emplace(arguments[1], false);
    } else {
        device.emplace();
    }
    auto repository = makeRepository();
    addEvents(*repository, events);
    std::chrono::duration<double> elapsed{};
    const double peak = MemoryProbe::peakAddedMegabytes([&] {
        const auto start = Clock::now();
        repository->saveToDisk();
        elapsed = Clock::now() - start;
    });
    const double files = filesMegabytes(*repository);
    return {{"save_ms", elapsed.count() * 1e3}, {"peak_added_MB", peak}, {"files_MB", files}};
}
[[maybe_unused]] const bool registeredSave = (ovbench::registerMeasurement("save", saveEvents), true);

// Argument: the root holding the files to load.
ovbench::Figures loadEvents(const std::vector<std::string>& arguments) {
    ovbench::BenchDevice device(arguments.at(0), false);
    std::shared_ptr<DataRepository> repository;
    std::chrono::duration<double> elapsed{};
    const double peak = MemoryProbe::peakAddedMegabytes([&] {
        const auto start = Clock::now();
        repository = makeRepository();  // loads the files
        benchmark::DoNotOptimize(repository->countOfEvents());
        elapsed = Clock::now() - start;
    });
    const double files = filesMegabytes(*repository);
    return {{"load_ms", elapsed.count() * 1e3},
            {"loaded_events", static_cast<double>(repository->countOfEvents())},
            {"peak_added_MB", peak},
            {"files_MB", files},
            {"peak_to_files", files > 0 ? peak / files : 0}};
}
[[maybe_unused]] const bool registeredLoad = (ovbench::registerMeasurement("load", loadEvents), true);

/// Copies a fresh process's figures into the benchmark; its time is the step's own.
bool report(benchmark::State& state, const ovbench::Figures& figures, const std::string& timeKey) {
    if (figures.empty() || !figures.count(timeKey)) {
        state.SkipWithError("the measuring process failed");
        return false;
    }
    state.SetIterationTime(figures.at(timeKey) / 1e3);
    for (const auto& [key, value] : figures) state.counters[key] = value;
    return true;
}

void BM_SaveEvents(benchmark::State& state) {
    for (auto _ : state) {
        if (!report(state, ovbench::measureInFreshProcess("save", {std::to_string(state.range(0))}), "save_ms")) return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveEvents)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadEvents(benchmark::State& state) {
    const fs::path root = ovbench::BenchDevice::makeTemporaryRoot();
    if (ovbench::measureInFreshProcess("save", {std::to_string(state.range(0)), root.string()}).empty()) {
        state.SkipWithError("the stored events could not be made");
    } else {
        for (auto _ : state) {
            if (!report(state, ovbench::measureInFreshProcess("load", {root.string()}), "load_ms")) break;
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_LoadEvents)->Arg(10000)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OV_BENCHMARK_MAIN();
