#pragma once
// One HTTP(S) exchange on libcurl, run by the transfer engine: one hop of a task, never
// following redirects or answering challenges itself. The response goes to the task when its
// header block is complete; the body is decoded here (see ContentDecoder) within the caller's
// size limit and held back, with the transfer paused, until the task takes it. Everything but
// start(), cancel() and resumeDelivery() runs on the engine's thread.
#include <atomic>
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

class ContentDecoder;
class HTTPURLResponse;

class __attribute__((visibility("hidden"))) CurlTransfer final : public TaskLoader, public std::enable_shared_from_this<CurlTransfer> {
public:
    CurlTransfer(URLRequestRef request, std::optional<std::string> caFile, std::int64_t maximumBodyBytes);
    ~CurlTransfer() override;

    void start(const std::shared_ptr<URLSessionTask>& task) override;
    void cancel() override;
    void resumeDelivery() override;
    bool isNetworkLoad() const override { return true; }

    // Engine side.
    /// Builds the easy handle; nullptr when the options cannot be set.
    CURL* attach();
    CURL* handle() const { return easy_; }
    /// The transfer ended with `code` (a CURLcode): report the outcome to the task.
    void finish(int code);
    /// Releases the easy handle (after the engine removed it from its multi handle).
    void detach();
    /// Lets a paused body flow again.
    void unpause();

private:
    static std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal, std::int64_t ulNow);

    /// False when the transfer must stop.
    bool headerLine(std::string line);
    bool headersComplete();
    std::size_t body(const char* buffer, std::size_t n);
    void captureTLS();
    void deliverResponseOnce();
    URLSessionTaskMetrics collectMetrics() const;
    double elapsedSeconds() const;

    const URLRequestRef request_;
    const std::optional<std::string> caFile_;
    const std::int64_t maximumBodyBytes_;
    std::shared_ptr<URLSessionTask> task_;

    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[256] = {};

    // Response being received (the last header block wins: redirects, 1xx).
    long status_ = 0;
    HeaderFields headers_;
    std::shared_ptr<const HTTPURLResponse> response_;
    std::int64_t decodedBytes_ = 0;
    std::unique_ptr<ContentDecoder> decoder_;
    bool tooLarge_ = false;
    bool badEncoding_ = false;
    // Set by the engine thread before it asks the task; cleared by whoever resumes.
    std::atomic<bool> paused_{false};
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
