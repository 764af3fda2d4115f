#pragma once
// What carries one task's load: the HTTP transfer engine or an interception protocol.
#include <memory>

namespace platform::network {

class URLSessionTask;

class TaskLoader {
public:
    virtual ~TaskLoader() = default;
    /// Starts the load; progress and the end are reported through the task's transport calls.
    virtual void start(const std::shared_ptr<URLSessionTask>& task) = 0;
    /// Stops the load; the task has already been completed as cancelled.
    virtual void cancel() = 0;
};

}  // namespace platform::network
