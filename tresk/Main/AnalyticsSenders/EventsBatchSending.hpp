#pragma once
// The face of a batch sender that the request reporter holds the reports sender through.
#include "platform/foundation/URL.hpp"

namespace tresk {

/// Thread: any; the work hops to the sender's queue. Callback: none. Overlap: yes (locked).
class EventsBatchSending {
public:
    virtual ~EventsBatchSending() = default;

    /// The endpoint; a new one is used by the next request built, a waiting retry included.
    virtual platform::foundation::URL requestUrl() const = 0;
    virtual void setRequestUrl(platform::foundation::URL url) = 0;

    /// Plans the first send tick.
    virtual void startPosting() = 0;
    /// Plans the next send tick afresh and puts the retry interval back to its default.
    /// Thread: the sender's queue (the analytics queue). Callback: none. Overlap: no (serial).
    virtual void resetTimer() = 0;
    /// Sends at once when a full batch is stored.
    virtual void sendIfNeeded() = 0;
    /// Asks for one upload; with limit checking, a batch smaller than the batch size is not sent.
    virtual void sendImmediatelyNeedsLimitChecking(bool needsLimitChecking) = 0;
};

}  // namespace tresk
