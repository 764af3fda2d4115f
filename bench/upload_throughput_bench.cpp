// Upload throughput: stored events drained by the events sender, in full batches of 100, to
// the collector on loopback (gzipped, signed, deleted after acceptance).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <thread>

#include "platform/foundation/Sandbox.hpp"
#include "support/Collector.hpp"
#include "support/StubEnvironment.hpp"
#include "tresk/Core/EventsDataCollector.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsSignedRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"

using namespace tresk;

// Each round stores a fresh set of events with the clock paused, then times the sender until the
// repository is empty. The setup before the loop is shared by the rounds, so they reuse one
// repository, sender and collector.
static void BM_UploadThroughput(benchmark::State& state) {
    constexpr const char* key = "bench-secret:bench-public";
    ovtest::Collector::Options options;
    // The collector gets the same key as the signer below, so both sides of the signature agree.
    options.signingKey = key;
    std::string failure;
    auto collector = ovtest::Collector::start(options, &failure);
    if (!collector) {
        // Nothing else has been started yet, so returning here leaves no thread or folder behind.
        state.SkipWithError(("collector: " + failure).c_str());
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "ov-bench-XXXXXX").string();
    std::filesystem::path root = ::mkdtemp(pattern.data());
    platform::foundation::Sandbox::setRoot(root);
    // The benchmark itself occupies the calling thread, so the main loop is served from another
    // one until the teardown stops it.
    std::thread mainThread([] { platform::dispatch::MainLoop::run(); });
    ovtest::StubEnvironment::registerShared();

    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
    auto dispatcher = std::make_shared<Dispatcher>(platform::dispatch::DispatchQueue::make("bench-analytics"));
    auto signer = std::make_shared<DigitalSignatureBuilder>(key, [] { return std::string("bench"); });
    auto creator = std::make_shared<AnalyticsSignedRequestCreator>(
        std::make_shared<AnalyticsRequestCreator>(NetworkSession::shared(), dispatcher, nullptr),
        [signer](const platform::network::URLRequest& request) {
            return std::optional<platform::network::URLRequest>(signer->transformRequest(request));
        });
    auto sender = EventsBatchSender::make(
        collector->url("/events"), "bench", "apple",
        std::make_shared<EventsDataCollector>(SenderDataStorage::of(repository), std::make_shared<ModelsDataMapper>(),
                                              dispatcher),
        creator, nullptr, true, dispatcher);

    const int perIteration = static_cast<int>(state.range(0));
    // Runs on across rounds, so no timestamp repeats: with 1000 events per round, the second
    // starts 1000 above the first. The item cycles through 17 values, so event 20 gets "sku-3".
    std::int64_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < perIteration; ++i, ++next) {
            EventContext context;
            context.timestamp = 1767225600000.0 + static_cast<double>(next);
            context.countryCode = "DE";
            context.languageCode = "de";
            repository->addEventName("purchase", "bench-session", std::nullopt, std::nullopt,
                                     {{"item", "sku-" + std::to_string(next % 17)}, {"price", 9.99}}, context);
        }
        state.ResumeTiming();
        // The end is seen by polling the stored count every 200 microseconds or so, which puts a
        // small error on each round; a large event count keeps it minor.
        sender->sendImmediatelyNeedsLimitChecking(true);
        // Full batches follow one another by themselves; the loopback exchange is what is timed.
        while (repository->countOfEvents() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetItemsProcessed(state.iterations() * perIteration);

    // The sender is released first, then an empty block is waited for on the dispatcher. The main
    // loop, its thread and the collector end after that, and the folder is removed last.
    sender.reset();
    dispatcher->sync([] {});
    platform::dispatch::MainLoop::stop();
    mainThread.join();
    collector.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
// The sending happens on other threads while this one mostly sleeps, so its CPU time would say
// little; real time covers the whole exchange. At 100 events a batch, 1000 events make ten full
// batches.
BENCHMARK(BM_UploadThroughput)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
