/*
 * Times the writing of an array of 100 equal nested events to a JSON string; the array is built
 * once, outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include "platform/foundation/JSONSerialization.hpp"

using namespace platform::foundation;

static void BM_JSONWriteEventBody(benchmark::State& state) {
    Dictionary event{{"name", "purchase"}, {"timestamp", Value::integer(1767225600000)}, {"data", Dictionary{{"a", 1}, {"b", "two"}}}};
    Array events(100, Value(event));
    for (auto _ : state) benchmark::DoNotOptimize(JSONSerialization::string(events));
}
BENCHMARK(BM_JSONWriteEventBody);

BENCHMARK_MAIN();
