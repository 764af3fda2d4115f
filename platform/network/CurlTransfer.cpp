/*
 * Runs one HTTP request on one curl easy handle and reports to its URLSessionTask as it goes.
 * start hands the transfer to the shared engine, attach builds the handle, and curl's callbacks
 * then bring in headers, body bytes and progress. The response is reported once, before any body
 * data, and finish turns curl's result into an optional error plus metrics. finish reads from the
 * handle, so detach has to come after it. A body the task is not ready for pauses the transfer
 * until resumeDelivery.
 */
#include "platform/network/CurlTransfer.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/network/ContentDecoder.hpp"
#include "platform/network/CurlTransferEngine.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLSessionTask.hpp"

namespace platform::network {

namespace {

foundation::Error mapError(CURLcode code, long osErrno, const char* detail) {
    // The text curl left in the error buffer is more exact, so its general description serves only
    // when the buffer is null or empty.
    std::string text = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return urlError(NSURLErrorUnsupportedURL, text);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return urlError(NSURLErrorCannotFindHost, text);
        case CURLE_COULDNT_CONNECT:
            // Only a network that is down or unreachable counts as being offline; a refused
            // connection, for example, becomes cannot-connect-to-host.
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return urlError(NSURLErrorNotConnectedToInternet, text);
            return urlError(NSURLErrorCannotConnectToHost, text);
        case CURLE_OPERATION_TIMEDOUT:
            return urlError(NSURLErrorTimedOut, text);
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return urlError(NSURLErrorNetworkConnectionLost, text);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return urlError(NSURLErrorSecureConnectionFailed, text);
        case CURLE_TOO_MANY_REDIRECTS:
            return urlError(NSURLErrorHTTPTooManyRedirects, text);
        case CURLE_WEIRD_SERVER_REPLY:
            return urlError(NSURLErrorBadServerResponse, text);
        case CURLE_ABORTED_BY_CALLBACK:
            return urlError(NSURLErrorCancelled, text);
        default:
            return urlError(NSURLErrorUnknown, text);
    }
}

std::optional<std::string> protocolName(long httpVersion) {
    switch (httpVersion) {
        case CURL_HTTP_VERSION_1_0: return "http/1.0";
        case CURL_HTTP_VERSION_1_1: return "http/1.1";
        case CURL_HTTP_VERSION_2_0: return "h2";
        case CURL_HTTP_VERSION_3: return "h3";
        // A version that is not listed, such as the 0 curl gives when it cannot tell, yields no
        // name.
        default: return std::nullopt;
    }
}

std::string trim(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

CurlTransfer::CurlTransfer(URLRequestRef request, std::optional<std::string> caFile, std::int64_t maximumBodyBytes)
    : request_(std::move(request)), caFile_(std::move(caFile)), maximumBodyBytes_(maximumBodyBytes) {}

CurlTransfer::~CurlTransfer() { detach(); }

void CurlTransfer::start(const std::shared_ptr<URLSessionTask>& task) {
    // Set before the engine gets the transfer, because the callbacks use task_ without a null
    // test.
    task_ = task;
    // The wall-clock date anchors the metrics, while the steady clock measures offsets that a
    // change of the system time cannot distort.
    fetchStart_ = foundation::Date::now();
    steadyStart_ = std::chrono::steady_clock::now();
    CurlTransferEngine::shared().add(shared_from_this());
}

void CurlTransfer::cancel() { CurlTransferEngine::shared().cancel(shared_from_this()); }

void CurlTransfer::resumeDelivery() {
    // The exchange lets one caller alone see a given pause, so repeated calls ask the engine to
    // resume once, and a call with nothing paused does nothing.
    if (paused_.exchange(false)) CurlTransferEngine::shared().resume(shared_from_this());
}

void CurlTransfer::unpause() {
    // The handle is null before attach and after detach, when a late resume has nothing to wake.
    // Otherwise curl offers the held bytes to onBody again, possibly before this call returns.
    if (easy_) curl_easy_pause(easy_, CURLPAUSE_CONT);
}

// Returns the configured handle, or null with everything released when curl cannot create it or
// refuses an option. The transfer keeps ownership of the handle and frees it in detach.
CURL* CurlTransfer::attach() {
    easy_ = curl_easy_init();
    if (!easy_) return nullptr;
    const std::string& url = request_->url()->absoluteString();
    bool ok = true;
    // Remembers whether any option failed while the later ones are still set; the result is tested
    // once at the end.
    auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Redirects and challenges are the task's: each hop is a transfer of its own.
    set(curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L));
    // Bodies are decoded here, within the size limit (curl's decoding knows no limit).
    set(curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L));
    set(curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_));
    // The request's time-out is an idle time-out, as the platform's is: a connection that moves
    // no byte for that long ends (see onProgress), a slow one that keeps moving does not.
    idleTimeout_ = std::chrono::duration<double>(std::clamp(request_->timeoutInterval(), 0.001, 1e7));
    // Silence is counted from here, not from start. The clamp turns an interval of 0 into 1 ms,
    // because a connect time-out of 0 would make curl use its own default, and the upper bound
    // keeps the conversion to milliseconds in range.
    lastActivity_ = std::chrono::steady_clock::now();
    set(curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idleTimeout_.count() * 1000.0)));
    if (caFile_) set(curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile_->c_str()));

    const std::string& method = request_->httpMethod();
    const auto& body = request_->httpBody();
    // curl does not copy the body, so the request must keep it unchanged for the whole transfer.
    // An empty body is passed as an empty string because a null pointer would make curl ask a read
    // callback for the data.
    if (body) {
        set(curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())));
        set(curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body->empty() ? "" : reinterpret_cast<const char*>(body->data())));
        // Setting the post fields makes curl send a POST; for another method, such as PUT, only
        // the word in the request line is replaced.
        if (method != "POST") set(curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str()));
    } else if (method == "HEAD") {
        set(curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L));
    } else if (method != "GET") {
        set(curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str()));
    }

    // These flags keep the defaults below from adding a second copy of a field that the request
    // sets itself.
    bool hasExpect = false;
    bool hasAcceptEncoding = false;
    for (const auto& [name, value] : request_->allHTTPHeaderFields()) {
        hasExpect = hasExpect || headerNameEquals(name, "Expect");
        hasAcceptEncoding = hasAcceptEncoding || headerNameEquals(name, "Accept-Encoding");
        // "Name;" is curl's way of sending a field with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // curl keeps a pointer to this list and not a copy, so the list has to live as long as the
        // handle.
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // No "100-continue" round trip before bodies.
    if (!hasExpect) headerList_ = curl_slist_append(headerList_, "Expect:");
    // Offers just the codings that ContentDecoder can undo.
    if (!hasAcceptEncoding) {
        headerList_ = curl_slist_append(headerList_, (std::string("Accept-Encoding: ") + ContentDecoder::kAcceptEncoding).c_str());
    }
    set(curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_));

    set(curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader));
    set(curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody));
    set(curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress));
    set(curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this));
    set(curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L));
    if (!ok) {
        detach();
        return nullptr;
    }
    return easy_;
}

// Frees the handle before the header list it points to. Both pointers are cleared, so a second
// call, such as the destructor's after a failed attach, does nothing.
void CurlTransfer::detach() {
    if (easy_) curl_easy_cleanup(easy_);
    easy_ = nullptr;
    if (headerList_) curl_slist_free_all(headerList_);
    headerList_ = nullptr;
}

double CurlTransfer::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - steadyStart_).count();
}

std::size_t CurlTransfer::onHeader(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    transfer->lastActivity_ = std::chrono::steady_clock::now();
    // A count other than the one received makes curl end the transfer with a write error, which is
    // how headerLine refuses a response.
    return transfer->headerLine(std::string(buffer, size * count)) ? size * count : 0;
}

bool CurlTransfer::headerLine(std::string line) {
    if (line.rfind("HTTP/", 0) == 0) {
        // A new header block: an earlier one was an interim (1xx) reply.
        headers_.clear();
        auto space = line.find(' ');
        // In "HTTP/1.1 404 Not Found" the space is at index 8, and strtol reads 404 and stops at
        // the next space. A line without a space gives 0, which is treated as no status at all.
        status_ = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        captureTLS();
        return true;
    }
    std::string trimmed = trim(line);
    // An empty line ends a header block. Below 200 it closes an interim reply such as 100, and the
    // final block is still to come; from 200 on the response is complete.
    if (trimmed.empty()) return status_ < 200 || headersComplete();
    // A line that begins with a blank continues the field before it, joined by one space. With no
    // field before it, the line is read as a field of its own.
    if ((line[0] == ' ' || line[0] == '\t') && !headers_.empty()) {
        headers_.back().second += " " + trimmed;
        return true;
    }
    auto colon = trimmed.find(':');
    // A line without a colon, or with nothing before it, is skipped and does not fail the
    // transfer.
    if (colon == std::string::npos || colon == 0) return true;
    // Split at the first colon only, so "Host: a:80" gives the name "Host" and the value "a:80".
    // Repeated names stay as separate entries in arrival order.
    headers_.emplace_back(trimmed.substr(0, colon), trim(std::string_view(trimmed).substr(colon + 1)));
    return true;
}

// The final header block has ended: the task learns of a new TLS connection and the response.
bool CurlTransfer::headersComplete() {
    if (response_) return true;  // trailers of a chunked body
    for (const auto& [name, value] : headers_) {
        if (headerNameEquals(name, "Content-Encoding")) decoder_ = ContentDecoder::forEncoding(value);
    }
    // A HEAD, 204 or 304 announces a length it does not send.
    const bool hasBody = request_->httpMethod() != "HEAD" && status_ != 204 && status_ != 304;
    // The limit is on decoded bytes, while an encoded body announces its encoded size, so only a
    // plain body can be judged here. Without an announced length curl reports -1, which passes,
    // and the running check in body applies instead.
    if (!decoder_ && hasBody) {
        curl_off_t announced = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > maximumBodyBytes_) {
            tooLarge_ = true;  // refused before a byte of it is read
            return false;
        }
    }
    long newConnections = 0;
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &newConnections);
    const auto& url = *request_->url();
    // The connection count is 0 when an open connection was reused, so the task hears of a secure
    // connection only when this transfer opened one, and it hears before it gets the response.
    if (url.scheme() == "https" && newConnections > 0) {
        task_->loaderDidOpenSecureConnection(*this, url.host().value_or(""), url.port().value_or(443));
    }
    deliverResponseOnce();
    return true;
}

void CurlTransfer::captureTLS() {
    // The TLS object is only reachable while the connection is in use, so read it now.
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info) return;
    // Plain HTTP has no TLS object, and another backend's object is not an SSL pointer, so the
    // cast below depends on this test.
    if (info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) return;
    auto* ssl = static_cast<SSL*>(info->internals);
    // This is the protocol number used on the wire, for example 0x0304 for TLS 1.3.
    tlsVersion_ = static_cast<std::uint16_t>(SSL_version(ssl));
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl)) {
        // The two-byte suite number from the handshake, for example 0x1301 for
        // TLS_AES_128_GCM_SHA256.
        tlsCipher_ = static_cast<std::uint16_t>(SSL_CIPHER_get_protocol_id(cipher));
    }
}

void CurlTransfer::deliverResponseOnce() {
    // Reached from the end of the headers, from each piece of the body and from finish; whichever
    // comes first reports the response. A status of 0 means that no usable status line was read,
    // so there is nothing to report.
    if (response_ || status_ == 0) return;
    char* effective = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    auto url = effective ? foundation::URL::fromString(effective) : std::nullopt;
    response_ = std::make_shared<HTTPURLResponse>(url ? url : request_->url(), status_, headers_);
    task_->loaderDidReceiveResponse(*this, response_);
}

std::size_t CurlTransfer::onBody(char* buffer, std::size_t size, std::size_t count, void* self) {
    return static_cast<CurlTransfer*>(self)->body(buffer, size * count);
}

std::size_t CurlTransfer::body(const char* buffer, std::size_t n) {
    deliverResponseOnce();
    // Paused first, asked second: a resume that comes in between finds the flag set.
    paused_ = true;
    // On a pause curl keeps these bytes and offers the same ones again later, so neither the
    // decoder nor the counters may touch them before this point.
    if (!task_->loaderMayDeliverData(*this)) return CURL_WRITEFUNC_PAUSE;
    paused_ = false;
    lastActivity_ = std::chrono::steady_clock::now();
    auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
    foundation::Data decoded;
    if (decoder_) {
        auto outcome = decoder_->write(bytes, n, maximumBodyBytes_, [&](const std::uint8_t* out, std::size_t count) {
            decoded.insert(decoded.end(), out, out + count);
        });
        tooLarge_ = outcome == ContentDecoder::Outcome::tooLarge;
        badEncoding_ = outcome == ContentDecoder::Outcome::corrupt;
        if (tooLarge_ || badEncoding_) return 0;  // ends the transfer with a write error
    } else {
        // The limit itself is still allowed: with a limit of 100 and 90 bytes taken, 10 more pass
        // and 11 end the transfer. The test comes before delivery, so the task never receives the
        // excess.
        if (decodedBytes_ + static_cast<std::int64_t>(n) > maximumBodyBytes_) {
            tooLarge_ = true;
            return 0;
        }
        decoded.assign(bytes, bytes + n);
    }
    decodedBytes_ += static_cast<std::int64_t>(decoded.size());
    // The decoder can take in bytes, such as a gzip header, without producing output, and the task
    // is not called for those. The return value is the encoded count, because curl compares it
    // with what it handed over.
    if (!decoded.empty()) task_->loaderDidReceiveData(*this, decoded);
    return n;
}

int CurlTransfer::onProgress(void* self, std::int64_t, std::int64_t dlNow, std::int64_t ulTotal, std::int64_t ulNow) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    // Called at least about once a second while the transfer runs, moving or not.
    const auto now = std::chrono::steady_clock::now();
    if (transfer->paused_) {
        transfer->lastActivity_ = now;  // waiting for the task's answer is not silence
    } else if (dlNow + ulNow != transfer->bytesMoved_) {
        // Both directions are added up, so a long upload counts as activity even while nothing is
        // received.
        transfer->bytesMoved_ = dlNow + ulNow;
        transfer->lastActivity_ = now;
    } else if (now - transfer->lastActivity_ > transfer->idleTimeout_) {
        // A non-zero return makes curl stop with its aborted-by-callback code; the flag lets
        // finish tell this time-out from a cancellation.
        transfer->idleTimedOut_ = true;
        return 1;
    }
    // The task gets the growth since the last report as well as the sum: after 4096 reported
    // bytes, a count of 10240 is passed on as 6144 new bytes and 10240 in all.
    if (ulNow > transfer->uploaded_) {
        transfer->task_->loaderDidSendBodyData(*transfer, ulNow - transfer->uploaded_, ulNow, ulTotal);
        transfer->uploaded_ = ulNow;
        // Noted once, at the first call that sees the whole body sent. A total of 0 leaves it
        // unset, and the metrics then let the request end where it began.
        if (ulTotal > 0 && ulNow >= ulTotal && !transfer->requestEndOffset_) transfer->requestEndOffset_ = transfer->elapsedSeconds();
    }
    return 0;
}

// Reads curl's timers, which count from the start of the transfer, and places them on the wall
// clock from fetchStart_. The handle must still be attached.
URLSessionTaskMetrics CurlTransfer::collectMetrics() const {
    auto seconds = [&](CURLINFO info) {
        curl_off_t us = 0;
        curl_easy_getinfo(easy_, info, &us);
        // curl counts in microseconds, so 250000 becomes 0.25 seconds.
        return static_cast<double>(us) / 1e6;
    };
    auto longInfo = [&](CURLINFO info) {
        long value = 0;
        curl_easy_getinfo(easy_, info, &value);
        return value;
    };
    auto offInfo = [&](CURLINFO info) {
        curl_off_t value = 0;
        curl_easy_getinfo(easy_, info, &value);
        return static_cast<std::int64_t>(value);
    };

    URLSessionTaskMetrics metrics;
    double total = seconds(CURLINFO_TOTAL_TIME_T);
    metrics.taskInterval = {fetchStart_, total};

    double pretransfer = seconds(CURLINFO_PRETRANSFER_TIME_T);
    if (pretransfer <= 0 && status_ == 0) return metrics;  // never got as far as a request

    URLSessionTaskTransactionMetrics t;
    t.request = *request_;
    t.response = response_;
    auto at = [&](double offset) { return fetchStart_.addingTimeInterval(offset); };
    const double base = 0;
    double lookup = seconds(CURLINFO_NAMELOOKUP_TIME_T);
    double connect = seconds(CURLINFO_CONNECT_TIME_T);
    double appConnect = seconds(CURLINFO_APPCONNECT_TIME_T);
    double startTransfer = seconds(CURLINFO_STARTTRANSFER_TIME_T);
    t.isReusedConnection = longInfo(CURLINFO_NUM_CONNECTS) == 0;
    t.fetchStartDate = at(base);
    // A reused connection did no lookup, connect or handshake of its own, so those dates stay
    // unset.
    if (!t.isReusedConnection) {
        t.domainLookupStartDate = at(base);
        t.domainLookupEndDate = at(std::max(base, lookup));
        t.connectStartDate = t.domainLookupEndDate;
        // A handshake time of 0 means there was no TLS. The handshake counts as part of
        // connecting: with connect at 0.03 and appConnect at 0.08, it runs from 0.03 to 0.08 and
        // the connection also ends at 0.08.
        if (appConnect > 0) {
            t.secureConnectionStartDate = at(std::max(base, connect));
            t.secureConnectionEndDate = at(appConnect);
        }
        t.connectEndDate = at(std::max({base, connect, appConnect}));
    }
    t.requestStartDate = at(pretransfer);
    double requestEnd = pretransfer;
    // Progress calls come at intervals, so the noted end can be late. It is held between the start
    // of the request and the first response byte: with 0.10, 0.40 and a noted 0.55, the request
    // ends at 0.40.
    if (requestEndOffset_) requestEnd = std::clamp(*requestEndOffset_, pretransfer, std::max(pretransfer, startTransfer));
    t.requestEndDate = at(requestEnd);
    if (status_ != 0) {
        // Taking the larger value keeps the response from starting before the request has ended.
        t.responseStartDate = at(std::max(startTransfer, requestEnd));
        t.responseEndDate = at(std::max(total, startTransfer));
    }
    t.countOfRequestHeaderBytesSent = longInfo(CURLINFO_REQUEST_SIZE);
    t.countOfRequestBodyBytesSent = offInfo(CURLINFO_SIZE_UPLOAD_T);
    t.countOfResponseHeaderBytesReceived = longInfo(CURLINFO_HEADER_SIZE);
    t.countOfResponseBodyBytesReceived = offInfo(CURLINFO_SIZE_DOWNLOAD_T);
    // Counts what came out of the decoder, so for an encoded body it differs from the network
    // count above.
    t.countOfResponseBodyBytesAfterDecoding = decodedBytes_;
    t.networkProtocolName = protocolName(longInfo(CURLINFO_HTTP_VERSION));
    if (request_->url()->scheme() == "https") {
        t.negotiatedTLSProtocolVersion = tlsVersion_;
        t.negotiatedTLSCipherSuite = tlsCipher_;
    }
    char* ip = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip && *ip) t.remoteAddress = ip;
    long port = longInfo(CURLINFO_PRIMARY_PORT);
    if (port > 0) t.remotePort = static_cast<int>(port);
    metrics.transactionMetrics.push_back(std::move(t));
    return metrics;
}

// Called with curl's result code while the handle is still attached, because both the error
// details and the metrics are read from it.
void CurlTransfer::finish(int code) {
    auto rc = static_cast<CURLcode>(code);
    if (rc == CURLE_OK) deliverResponseOnce();
    std::optional<foundation::Error> error;
    // The transfer's own flags are tested before curl's code: a refused body reaches curl as a
    // mere write error, which mapError would turn into an unknown error.
    if (tooLarge_) {
        error = urlError(NSURLErrorDataLengthExceedsMaximum, "the response body is larger than the limit of " +
                                                                 std::to_string(maximumBodyBytes_) + " bytes");
    } else if (badEncoding_ || (rc == CURLE_OK && decoder_ && decoder_->finish() != ContentDecoder::Outcome::ok)) {
        // An encoded body that is corrupt, or ends before its stream does, was cut short.
        error = urlError(NSURLErrorCannotDecodeContentData, "the response body's content encoding is incomplete or corrupt");
    } else if (rc != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
        // An abort caused by the idle check is reported as a time-out; any other abort maps to
        // cancelled.
        error = rc == CURLE_ABORTED_BY_CALLBACK && idleTimedOut_ ? urlError(NSURLErrorTimedOut, "The request timed out.")
                                                                 : mapError(rc, osErrno, errorBuffer_);
    }
    auto metrics = collectMetrics();
    // Moved out first, so the transfer no longer holds the task while the completion runs. The
    // callbacks need task_, so none may run after this.
    auto task = std::move(task_);
    task->loaderDidComplete(*this, std::move(error), std::move(metrics));
}

}  // namespace platform::network
