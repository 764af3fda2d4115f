/*
 * Serves canned HTTP replies from threads inside the benchmark's own process. The constructor
 * opens the listening socket and starts a detached accept loop, which gives each connection a
 * detached thread of its own in serve(). That thread reads a whole request, answers it and goes
 * round again until the peer closes or a read or write fails. Connections share only constant
 * reply text, so they need no lock.
 */
#include "bench/support/LoopbackServer.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace ovbench {

namespace {

// write() may take fewer bytes than offered, so the rest is offered again. On false the caller
// closes the connection.
bool writeAll(int client, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(client, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LoopbackServer& LoopbackServer::shared() {
    // Never deleted, because the detached accept thread keeps using the object.
    static auto* server = new LoopbackServer;
    return *server;
}

LoopbackServer::LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one and getsockname() reads it back for
    // url(). Listening begins before the thread starts, so an early connection waits in the queue.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    std::thread([this] { acceptLoop(); }).detach();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread([client] { serve(client); }).detach();
    }
}

void LoopbackServer::serve(int client) {
    static const std::string small(1024, 'a');
    static const std::string block(64 * 1024, 'b');
    // Bytes read past the end of one request stay here and begin the next.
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
            // A match beyond headEnd lies in the body and is no header. With no match the length
            // stays 0 and the request ends at the blank line.
            if (at != std::string::npos && at < headEnd) bodyLength = std::stoul(buffer.substr(at + std::strlen(name)));
        }
        // With the blank line found at 120 and a length of 1000, the request is complete at 120 +
        // 4 + 1000 = 1124 bytes.
        while (buffer.size() < headEnd + 4 + bodyLength) {
            ssize_t n = read(client, chunk, sizeof chunk);
            if (n <= 0) return close(client), void();
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        const bool isGet = buffer.compare(0, 4, "GET ") == 0;
        const bool isBig = buffer.compare(0, 9, "GET /big/") == 0;
        // "GET /big/" is 9 characters long, and stoul stops at the space after the number.
        std::size_t bigSize = isBig ? std::stoul(buffer.substr(9)) : 0;
        buffer.erase(0, headEnd + 4 + bodyLength);
        if (isBig) {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(bigSize) + "\r\n\r\n";
            if (!writeAll(client, head.data(), head.size())) return close(client), void();
            for (std::size_t sent = 0; sent < bigSize;) {
                // A size of 150000 goes out as 65536, 65536 and 18928 bytes, so a large reply is
                // never built whole in memory.
                std::size_t n = std::min(block.size(), bigSize - sent);
                if (!writeAll(client, block.data(), n)) return close(client), void();
                sent += n;
            }
            continue;
        }
        const std::string& body = isGet ? small : std::string("ok");
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body;
        if (!writeAll(client, reply.data(), reply.size())) return close(client), void();
    }
}

}  // namespace ovbench
