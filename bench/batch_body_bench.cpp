// The cost of one upload body: 100 stored events collected into the events body, gzipped and
// signed, as the events sender does before each upload.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdlib.h>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/network/URLRequest.hpp"
#include "tresk/Core/EventsDataCollector.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/Main/GZip/DataCompression.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::UUID;

namespace {

// Holds one store in a temporary directory and the collector that reads it. The members are
// destroyed after the destructor's body in reverse order, so the collector goes before the queue
// and repository it was built from.
struct Fixture {
    std::filesystem::path root;
    std::shared_ptr<DataRepository> repository;
    platform::dispatch::QueueRef queue = platform::dispatch::DispatchQueue::make("bench-collector");
    std::shared_ptr<EventsDataCollector> collector;

    // The sandbox root is set before the repository is made, so the store is created with the
    // temporary directory already in place.
    explicit Fixture(int events) {
        // mkdtemp writes its unique suffix over the six X's in place, so the path needs a mutable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "ov-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        platform::foundation::Sandbox::setRoot(root);
        repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
        collector = std::make_shared<EventsDataCollector>(SenderDataStorage::of(repository),
                                                          std::make_shared<ModelsDataMapper>(),
                                                          std::make_shared<Dispatcher>(queue));
        // With 100 events, i = 0, 10, ..., 90 give 10 attribute events and the other 90 are
        // purchases. The timestamps rise by one, and the items cycle through 17 values, so the
        // body repeats itself much as gzip would meet it.
        for (int i = 0; i < events; ++i) {
            const EventContext context{.timestamp = 1767225600000.0 + i, .countryCode = "DE", .languageCode = "de"};
            Dictionary data{{"screen", "checkout"}, {"item", "sku-" + std::to_string(i % 17)}, {"price", 9.99}, {"qty", i % 5}};
            repository->addEventName(i % 10 == 0 ? "analytics_attribute_type" : "purchase", "session-1", std::nullopt,
                                     std::nullopt, data, context);
        }
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Turns the collector's callback into a blocking call. The callback captures locals by
    // reference, which holds because wait() returns only after signal(). The result stays empty
    // when the collector passes no data.
    Data body(std::int64_t limit) {
        Data result;
        platform::dispatch::DispatchSemaphore done;
        collector->getDataLimit(limit, [&](std::optional<Data> body, std::vector<UUID>, std::int64_t) {
            if (body) result = std::move(*body);
            done.signal();
        });
        done.wait();
        return result;
    }
};

}  // namespace

static void BM_BuildGzipAndSignBatchOf100(benchmark::State& state) {
    Fixture fixture(100);
    DigitalSignatureBuilder signer("bench-secret-key:bench-public-id", [] { return std::string("bench"); });
    std::size_t plain = 0, gzipped = 0;
    for (auto _ : state) {
        Data body = fixture.body(100);
        plain = body.size();
        platform::network::URLRequest request(std::nullopt);
        request.setHttpMethod("POST");
        // Passed without a move, because compressed(body) still reads the body below.
        request.setHttpBody(body);
        // The signer gets the request with the plain JSON; the gzipped bytes are a separate result
        // and are not put into the request.
        request = signer.transformRequest(request);
        auto packed = compressed(body);
        gzipped = packed ? packed->size() : 0;
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(packed);
    }
    state.counters["bytes_json"] = static_cast<double>(plain);
    state.counters["bytes_gzip"] = static_cast<double>(gzipped);
}
BENCHMARK(BM_BuildGzipAndSignBatchOf100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
