// What request interception adds to the host's own requests through the shared session, over
// loopback, in one run: a GET of 1 KiB and a POST of 1 MiB without interception (/0) and taken
// over by the library's protocol class and reported (/1); and the peak memory of a large
// download through each, measured in a process of its own. The large download stays under the
// session's decoded-body limit (64 MiB), which a shared-session load cannot raise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/support/FreshProcess.hpp"
#include "bench/support/LoopbackServer.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/URLSession.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolLoad.hpp"
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"

namespace {

using namespace platform::network;
using tresk::CustomHTTPProtocol;

constexpr std::size_t kDownloadBytes = 60 * 1024 * 1024;

// Interception on or off for the shared session; reports are built and handed over (and
// dropped) as a started reporter would receive them.
void intercept(bool on) {
    if (on) {
        CustomHTTPProtocol::start();
        tresk::ReporterRequestCompletionListener::shared()->setCompletionBlock([](const auto&) {});
    } else {
        URLProtocolRegistry::unregisterClass(tresk::CustomHTTPProtocolLoad::protocolClass());
    }
}

void runRequests(benchmark::State& state, const URLRequest& request, std::size_t expectedBytes) {
    const bool intercepted = state.range(0) == 1;
    intercept(intercepted);
    for (auto _ : state) {
        platform::dispatch::DispatchSemaphore done;
        bool ok = false;
        URLSession::shared()->dataTaskWith(request, [&](auto data, auto, auto error) {
            ok = !error && data && data->size() == expectedBytes;
            done.signal();
        })->resume();
        done.wait(30.0);
        platform::dispatch::MainLoop::drain();  // the reports' hand-over
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
    }
    intercept(false);
    state.SetLabel(intercepted ? "intercepted" : "direct");
}

void BM_SharedSessionGet1KiB(benchmark::State& state) {
    runRequests(state, URLRequest(platform::foundation::URL::fromString(ovbench::LoopbackServer::shared().url("/small"))), 1024);
}
BENCHMARK(BM_SharedSessionGet1KiB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SharedSessionPost1MiB(benchmark::State& state) {
    URLRequest request(platform::foundation::URL::fromString(ovbench::LoopbackServer::shared().url("/upload")));
    request.setHttpMethod("POST");
    request.setHttpBody(platform::foundation::Data(1024 * 1024, 'p'));
    runRequests(state, request, 2);
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_SharedSessionPost1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The host's download keeps nothing (no completion handler, no delegate), so the peak is what
// the loading itself holds.
ovbench::Figures downloadPeak(const std::vector<std::string>& arguments) {
    const bool intercepted = !arguments.empty() && arguments[0] == "intercepted";
    intercept(intercepted);
    auto url = platform::foundation::URL::fromString(ovbench::LoopbackServer::shared().url("/big/" + std::to_string(kDownloadBytes)));
    ovbench::MemoryProbe::trimHeap();
    const double before = static_cast<double>(ovbench::MemoryProbe::residentBytes());
    ovbench::MemoryProbe::resetPeak();
    auto task = URLSession::shared()->dataTaskWith(URLRequest(url));
    task->resume();
    while (task->state() != URLSessionTask::State::completed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        platform::dispatch::MainLoop::drain();
    }
    const double peak = static_cast<double>(ovbench::MemoryProbe::peakBytes()) - before;
    return {{"peak_MiB", peak / (1024.0 * 1024.0)}, {"failed", task->error() ? 1.0 : 0.0}};
}
[[maybe_unused]] const bool registeredDownload = (ovbench::registerMeasurement("download-peak", downloadPeak), true);

void BM_DownloadPeakMemory60MiB(benchmark::State& state) {
    const bool intercepted = state.range(0) == 1;
    for (auto _ : state) {
        auto figures = ovbench::measureInFreshProcess("download-peak", {intercepted ? "intercepted" : "direct"});
        if (figures.empty() || figures["failed"] != 0) {
            state.SkipWithError("the download failed");
            return;
        }
        for (const auto& [key, value] : figures) state.counters[key] = value;
    }
    state.SetLabel(intercepted ? "intercepted" : "direct");
}
BENCHMARK(BM_DownloadPeakMemory60MiB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

OV_BENCHMARK_MAIN();
