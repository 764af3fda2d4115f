// Cost of one request through a URL session over loopback: a GET of 1 KiB and a POST of 1 MiB,
// through the shared session (which consults the protocol registry), a plain session (none of
// that: the baseline) and a session with a delegate that answers every question by default.
// The server is in-process (see support/LoopbackServer.hpp).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/LoopbackServer.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/URLSession.hpp"

namespace {

using namespace platform::network;

ovbench::LoopbackServer& server() { return ovbench::LoopbackServer::shared(); }

// Answers nothing itself: every question gets the default answer.
class QuietDelegate final : public URLSessionDelegate {};

std::shared_ptr<URLSession> sessionOfKind(int kind) {
    static auto plain = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    static auto delegate = std::make_shared<QuietDelegate>();
    static auto withDelegate = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
    switch (kind) {
        case 0: return URLSession::shared();
        case 1: return plain;
        default: return withDelegate;
    }
}

void runRequests(benchmark::State& state, const URLRequest& request, std::size_t expectedBytes) {
    auto session = sessionOfKind(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        platform::dispatch::DispatchSemaphore done;
        bool ok = false;
        session->dataTaskWith(request, [&](auto data, auto, auto error) {
            ok = !error && data && data->size() == expectedBytes;
            done.signal();
        })->resume();
        done.wait(30.0);
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "shared" : state.range(0) == 1 ? "plain" : "delegate");
}

void BM_Get1KiB(benchmark::State& state) {
    URLRequest request(platform::foundation::URL::fromString(server().url("/small")));
    runRequests(state, request, 1024);
}
BENCHMARK(BM_Get1KiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Post1MiB(benchmark::State& state) {
    URLRequest request(platform::foundation::URL::fromString(server().url("/upload")));
    request.setHttpMethod("POST");
    request.setHttpBody(platform::foundation::Data(1024 * 1024, 'p'));
    runRequests(state, request, 2);
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_Post1MiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
