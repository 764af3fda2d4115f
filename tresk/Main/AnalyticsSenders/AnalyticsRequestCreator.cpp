/*
 * Turns a prepared request into an upload attempt without starting it. `createWith` picks the
 * queue, passes the request through `finishedRequest` for compression and headers, and gives the
 * result to the batch request with a status-based parser.
 */
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreator.hpp"

#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsEventsBatchRequest.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsResponseParser.hpp"
#include "tresk/Main/GZip/DataCompression.hpp"

namespace tresk {

AnalyticsRequestCreator::AnalyticsRequestCreator()
    : AnalyticsRequestCreator(nullptr, nullptr, nullptr) {}

// A null session or null background tasks are replaced here once, but a null queue stays null on
// purpose: `createWith` reads it as "look the queue up each time".
AnalyticsRequestCreator::AnalyticsRequestCreator(std::shared_ptr<NetworkSession> session, std::shared_ptr<DispatchQueueing> queue,
                                                 std::shared_ptr<BackgroundTaskRunning> backgroundTasks)
    : session_(session ? std::move(session) : NetworkSession::shared()),
      queue_(std::move(queue)),
      backgroundTasks_(backgroundTasks ? std::move(backgroundTasks) : BackgroundTaskRunning::trivial()) {}

platform::network::URLRequest AnalyticsRequestCreator::finishedRequest(const platform::network::URLRequest& request) {
    // Edits go to a copy, so the caller's request keeps its uncompressed body and can be finished
    // again.
    platform::network::URLRequest finished = request;
    if (const auto& body = request.httpBody()) {
        // A body zlib cannot compress goes out as it is, without the encoding header.
        if (auto gzipped = compressed(*body)) {
            // Body and header change together: a gzip body without the header, or the header on
            // plain JSON, would be unreadable to the server.
            finished.setHttpBody(std::move(*gzipped));
            finished.setValue("gzip", "content-encoding");
        }
    }
    finished.setValue(kUserAgent, "User-Agent");
    return finished;
}

std::shared_ptr<AnalyticsRequest> AnalyticsRequestCreator::createWith(const platform::network::URLRequest& request,
                                                                      bool waitWhileSending, UploadCompletion completion) const {
    // The analytics queue is looked up per request, so a fresh queue after a reset is used.
    auto queue = queue_ ? queue_ : std::make_shared<Dispatcher>(NamedQueues::analytics());
    AnyResponseParserBox<platform::foundation::Unit> parser(std::make_shared<AnalyticsResponseParser>());
    return AnalyticsEventsBatchRequest::make(session_, std::move(queue), finishedRequest(request), std::move(parser),
                                             waitWhileSending, std::move(completion), backgroundTasks_);
}

}  // namespace tresk
