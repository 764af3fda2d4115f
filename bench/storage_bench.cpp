// Costs of the entity store: storing events, saving them to their file and loading them again
// at the next launch.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/foundation/Sandbox.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"

using namespace tresk;
namespace fs = std::filesystem;

namespace {

constexpr int kEvents = 10000;

// Each benchmark runs on a device of its own.
struct TemporaryDevice {
    TemporaryDevice() {
        std::string pattern = (fs::temp_directory_path() / "ov-storage-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        platform::foundation::Sandbox::setRoot(root);
    }
    ~TemporaryDevice() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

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

void BM_AddEvents(benchmark::State& state) {
    TemporaryDevice device;
    for (auto _ : state) {
        state.PauseTiming();
        auto repository = makeRepository();
        state.ResumeTiming();
        addEvents(*repository, kEvents);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_AddEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveEvents(benchmark::State& state) {
    TemporaryDevice device;
    auto repository = makeRepository();
    addEvents(*repository, kEvents);
    for (auto _ : state) repository->saveToDisk();
    auto sizes = repository->sizesOnDiskInDedicatedDirectory();
    state.counters["bytes_per_event"] = static_cast<double>(sizes["Event"]) / kEvents;
    state.counters["header_file_bytes"] = static_cast<double>(sizes["EventHeader"]);
    state.counters["ms_per_1000_events"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kEvents / 1000 / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadEvents(benchmark::State& state) {
    TemporaryDevice device;
    {
        auto repository = makeRepository();
        addEvents(*repository, kEvents);
        repository->saveToDisk();
    }
    for (auto _ : state) {
        auto repository = makeRepository();  // loads the files
        benchmark::DoNotOptimize(repository->countOfEvents());
        state.PauseTiming();
        repository.reset();
        state.ResumeTiming();
    }
    state.counters["ms_per_1000_events"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kEvents / 1000 / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
