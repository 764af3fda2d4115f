#pragma once
// Runs tests/collector/collector.py for a test: starts it on a free loopback port, steers its
// answers through its control API (over cpp-httplib, independent of the library's own HTTP
// client) and stops it when destroyed.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace ovtest {

class Collector {
public:
    struct Options {
        /// Serve HTTPS with this certificate and key (see TestCertificate).
        std::optional<std::string> certificatePath;
        std::optional<std::string> keyPath;
        /// "KEY:PUBLIC_ID" the collector checks signatures with.
        std::optional<std::string> signingKey;
    };

    /// One answer of the collector; scripted answers are used once each, in order.
    struct Answer {
        int status = 200;
        std::map<std::string, std::string> headers;
        std::string body = "{}";
        double delay = 0;   ///< seconds the collector waits before answering
        bool drop = false;  ///< close the connection without an answer
        double trickle = 0; ///< seconds between the body's bytes, sent one at a time
    };

    /// nullptr (with the reason in `failure`) when the collector did not come up.
    static std::unique_ptr<Collector> start(const Options& options, std::string* failure = nullptr);
    static std::unique_ptr<Collector> start() { return start(Options{}); }
    ~Collector();

    int port() const { return port_; }
    /// "http://127.0.0.1:PORT" or "https://...".
    std::string baseURL() const;
    platform::foundation::URL url(const std::string& path) const;

    bool script(const std::string& path, const std::vector<Answer>& answers);
    bool setDefault(const std::string& path, const Answer& answer);
    /// Answers 413 to any body on `path` larger than `bytes` as it arrives (gzipped when sent
    /// so), before any scripted answer; none lifts the limit.
    bool setBodyLimit(const std::string& path, std::optional<std::size_t> bytes);
    bool setSigningKey(const std::optional<std::string>& compoundKey);
    bool reset();

    /// Every recorded request (see collector.py for the keys).
    std::vector<platform::foundation::Value> received();
    /// Polls until at least `count` requests were recorded.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    Collector() = default;
    std::optional<std::string> control(const std::string& method, const std::string& path, const std::string& body);

    pid_t pid_ = -1;
    int stdinPipe_ = -1;
    int port_ = 0;
    bool https_ = false;
    std::optional<std::string> caFile_;
};

}  // namespace ovtest
