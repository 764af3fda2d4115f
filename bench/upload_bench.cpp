// Cost of finishing one upload body: 100 events of JSON, signed, then gzip-compressed.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/network/URLRequest.hpp"
#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreator.hpp"
#include "tresk/Main/GZip/DataCompression.hpp"

namespace {

// Builds a JSON array of four groups, each with its own header and a quarter of the events. The
// division rounds down: 100 gives 25 per group, while 102 would still give 100 in total.
std::string eventsBody(int events) {
    std::string body = "[";
    for (int group = 0; group < 4; ++group) {
        if (group) body += ",";
        body += R"({"header":{"session_id":"7C1E2B9A-5D4F-4E7B-9A51-)" + std::to_string(100000000000 + group) +
                R"(","version":"412","language_code":"en","country_code":"US","user_id":93127,"app":"DemoApp",)"
                R"("platform":"apple","market":"apple","v":")" + tresk::kLibraryVersion + R"(","timezone":"Europe/Berlin",)"
                R"("device_id":"5A0C3E1F-2B4D-4C6E-8F90-1A2B3C4D5E6F"},"events":[)";
        for (int i = 0; i < events / 4; ++i) {
            if (i) body += ",";
            // The group and index make each timestamp and id distinct as long as a group holds at
            // most 1000 events: group 2, event 3 becomes 1767225602003 and "E2003".
            body += R"({"event_type":"screen_view","timestamp":)" + std::to_string(1767225600000LL + group * 1000 + i) +
                    R"(,"is_background":false,"duration":1520,"event_id":"E)" + std::to_string(group * 1000 + i) +
                    R"(","data":{"screen":"product_detail","product_id":")" + std::to_string(4000 + i) +
                    R"(","price":19.99,"currency":"EUR","metadata":{"event_id_source":"sdk"}}})";
        }
        body += R"(],"attributes":[{"name":"plan","value":"premium","type":"$overwrite"}]})";
    }
    return body + "]";
}

// The body text is generated once and kept, while each call fills a new request from it. The
// benchmarks here only transform the request and do not send it.
platform::network::URLRequest prepared() {
    static const std::string body = eventsBody(100);
    platform::network::URLRequest request(platform::foundation::URL::fromString("http://127.0.0.1:9/events"));
    request.setHttpMethod("POST");
    request.setHttpBody(platform::foundation::Data(body.begin(), body.end()));
    request.setValue("application/json", "content-type");
    return request;
}

// Signing and finishing are timed together, starting from the same prepared request in each round;
// building that request stays outside the loop.
void BM_SignAndGzipOneBatch(benchmark::State& state) {
    auto request = prepared();
    tresk::DigitalSignatureBuilder signer("base-secret:pub-7", [] { return std::string("DemoApp"); });
    std::size_t compressedSize = 0;
    for (auto _ : state) {
        auto finished = tresk::AnalyticsRequestCreator::finishedRequest(signer.transformRequest(request));
        // Kept from the last round, for the counter below.
        compressedSize = finished.httpBody()->size();
        benchmark::DoNotOptimize(finished);
    }
    // Size before signing and compression, to set beside gzip_bytes.
    state.counters["body_bytes"] = static_cast<double>(request.httpBody()->size());
    state.counters["gzip_bytes"] = static_cast<double>(compressedSize);
    // The factor is the event count given to eventsBody() in prepared(); change both together, or
    // the rate per event is wrong.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SignAndGzipOneBatch)->Unit(benchmark::kMicrosecond);

void BM_GzipOnly(benchmark::State& state) {
    // Copied into a local, since the request it comes from is a temporary that ends with this
    // statement.
    auto body = *prepared().httpBody();
    for (auto _ : state) benchmark::DoNotOptimize(tresk::compressed(body));
    // Counts uncompressed input, so the rate shows how fast JSON is consumed, not how fast gzip
    // output appears.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_GzipOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
