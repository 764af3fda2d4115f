#pragma once
// One HTTP(S) exchange on libcurl, run by the transfer engine. Everything but start() and
// cancel() runs on the engine's thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/network/TaskLoader.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"

typedef void CURL;
struct curl_slist;

namespace platform::network {

class HTTPURLResponse;

class CurlTransfer final : public TaskLoader, public std::enable_shared_from_this<CurlTransfer> {
public:
    CurlTransfer(URLRequest request, std::optional<std::string> caFile);
    ~CurlTransfer() override;

    void start(const std::shared_ptr<URLSessionTask>& task) override;
    void cancel() override;

    // Engine side.
    /// Builds the easy handle; nullptr when the options cannot be set.
    CURL* attach();
    CURL* handle() const { return easy_; }
    /// The transfer ended with `code` (a CURLcode): report the outcome to the task.
    void finish(int code);
    /// Releases the easy handle (after the engine removed it from its multi handle).
    void detach();

private:
    static std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal, std::int64_t ulNow);

    void headerLine(std::string line);
    void captureTLS();
    void deliverResponseOnce();
    URLSessionTaskMetrics collectMetrics() const;
    double elapsedSeconds() const;

    const URLRequest request_;
    const std::optional<std::string> caFile_;
    std::shared_ptr<URLSessionTask> task_;

    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[256] = {};

    // Response being received (the last header block wins: redirects, 1xx).
    long status_ = 0;
    HeaderFields headers_;
    std::shared_ptr<const HTTPURLResponse> response_;
    std::int64_t decodedBytes_ = 0;
    std::int64_t uploaded_ = 0;

    // Idle time-out: bytes moved either way and when they last moved.
    std::chrono::duration<double> idleTimeout_{60.0};
    std::chrono::steady_clock::time_point lastActivity_;
    std::int64_t bytesMoved_ = 0;
    bool idleTimedOut_ = false;

    foundation::Date fetchStart_;
    std::chrono::steady_clock::time_point steadyStart_;
    std::optional<double> requestEndOffset_;
    std::optional<std::uint16_t> tlsVersion_;
    std::optional<std::uint16_t> tlsCipher_;
};

}  // namespace platform::network
