/*
 * Answers each attribution request from one process-wide answer, which the static setters replace
 * and a platform reset turns back into the unsupported-platform error. A request copies the answer
 * and counts itself under one mutex, then hands the copy to the global queue, so a setter called
 * afterwards changes only later requests.
 */
#include "platform/iad/ADClient.hpp"

#include <mutex>
#include <utility>
#include <variant>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::iad {
namespace {

using Answer = std::variant<std::optional<foundation::Dictionary>, foundation::Error>;

foundation::Error unavailable() {
    return foundation::Error::make(kADClientErrorDomain, kADClientErrorUnsupportedPlatform,
                                   "Search-ads attribution is not available on this device.");
}

std::mutex gMutex;
// Never destroyed (held by reference): other threads may still read it while the process exits.
Answer& gAnswer = *new Answer(unavailable());
int gRequests = 0;

const testing::ResetHook resetClient([] {
    std::lock_guard lock(gMutex);
    gAnswer = unavailable();
    gRequests = 0;
});

}  // namespace

void ADClient::requestAttributionDetails(Completion completion) {
    Answer answer;
    {
        std::lock_guard lock(gMutex);
        answer = gAnswer;
        ++gRequests;
    }
    // A request without a completion has already been counted above.
    if (!completion) return;
    dispatch::DispatchQueue::global()->async([completion = std::move(completion), answer = std::move(answer)] {
        if (auto* error = std::get_if<foundation::Error>(&answer)) {
            completion(std::nullopt, *error);
        } else {
            // The stored details may themselves be an empty optional, in which case the completion
            // gets neither details nor an error.
            completion(std::get<0>(answer), std::nullopt);
        }
    });
}

void ADClient::setAttributionDetails(std::optional<foundation::Dictionary> details) {
    std::lock_guard lock(gMutex);
    gAnswer = std::move(details);
}

void ADClient::setAttributionError(foundation::Error error) {
    std::lock_guard lock(gMutex);
    gAnswer = std::move(error);
}

int ADClient::requestCount() {
    std::lock_guard lock(gMutex);
    return gRequests;
}

}  // namespace platform::iad
