#pragma once
// A minimal in-process HTTP server on loopback for the network benchmarks: it answers on a
// kept-alive connection and sets TCP_NODELAY, so small writes are not held back and the figures
// show the client's cost, not Nagle's. GET "/big/N" answers N bytes, streamed; any other GET
// answers 1 KiB; any other method answers "ok".
#include <string>

namespace ovbench {

class LoopbackServer {
public:
    /// The process's one server, started on first use; it lives as long as the program.
    static LoopbackServer& shared();
    std::string url(const std::string& path) const;

private:
    LoopbackServer();
    void acceptLoop();
    static void serve(int client);

    int listener_ = -1;
    int port_ = 0;
};

}  // namespace ovbench
