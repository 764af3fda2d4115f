// Cost of one request through a URL session over loopback: a GET of 1 KiB and a POST of 1 MiB,
// through the shared session (which consults the protocol registry), a plain session (none of
// that: the baseline) and a session with a delegate that answers every question by default.
// The server is in-process, answers on a kept-alive connection and sets TCP_NODELAY, so small
// writes are not held back and the figures show the client's cost, not Nagle's.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/URLSession.hpp"

namespace {

using namespace platform::network;

class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { acceptLoop(); });
        thread_.detach();  // lives as long as the program
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void acceptLoop() {
        for (;;) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            int one = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([client] { serve(client); }).detach();
        }
    }
    static void serve(int client) {
        static const std::string small(1024, 'a');
        std::string buffer;
        char chunk[65536];
        for (;;) {
            auto headEnd = buffer.find("\r\n\r\n");
            while (headEnd == std::string::npos) {
                ssize_t n = read(client, chunk, sizeof chunk);
                if (n <= 0) return close(client), void();
                buffer.append(chunk, static_cast<std::size_t>(n));
                headEnd = buffer.find("\r\n\r\n");
            }
            std::size_t bodyLength = 0;
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                auto at = buffer.find(name);
                if (at != std::string::npos && at < headEnd) bodyLength = std::stoul(buffer.substr(at + std::strlen(name)));
            }
            while (buffer.size() < headEnd + 4 + bodyLength) {
                ssize_t n = read(client, chunk, sizeof chunk);
                if (n <= 0) return close(client), void();
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            const bool isGet = buffer.compare(0, 4, "GET ") == 0;
            buffer.erase(0, headEnd + 4 + bodyLength);
            const std::string& body = isGet ? small : std::string("ok");
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
            if (write(client, reply.data(), reply.size()) < 0) return close(client), void();
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

LoopbackServer& server() {
    static auto* s = new LoopbackServer;
    return *s;
}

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
