#pragma once
// What carries one hop of a task's load: the HTTP transfer engine or an interception protocol.
#include <memory>

namespace platform::network {

class URLSessionTask;

class TaskLoader {
public:
    virtual ~TaskLoader() = default;
    /// Starts the load; progress and the end are reported through the task's transport calls.
    /// Thread: the resuming or redirecting one. Callback: transport calls, inline or later. Overlap: only with `cancel`.
    virtual void start(const std::shared_ptr<URLSessionTask>& task) = 0;
    /// Stops the load; the task has already been completed as cancelled (or moved on).
    /// Thread: any. Callback: none. Overlap: yes, it may run during `start`.
    virtual void cancel() = 0;
    /// The task now takes the body it held back (see URLSessionTask::loaderMayDeliverData).
    virtual void resumeDelivery() {}
    /// True for an HTTP exchange on the network: its redirects and challenges are the task's
    /// to handle. A protocol's answers are delivered as they are.
    virtual bool isNetworkLoad() const { return false; }
};

}  // namespace platform::network
