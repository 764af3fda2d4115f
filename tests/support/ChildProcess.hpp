#pragma once
// A child process for the tests that play a whole app: spawned with its output in a log file
// and a pipe on which it reports lines, killed or awaited by the test.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ovtest {

class ChildProcess {
public:
    /// The descriptor number the child finds its report pipe on.
    static constexpr int kReportFd = 3;

    /// Spawns `program` with `arguments`; stdout and stderr are appended to `log`, or stay
    /// this process's own when `log` is empty.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& log);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// True once the child ended by itself (it is then reaped; `kill` does nothing).
    bool hasEnded();
    /// The next reported line; none once the child closed the pipe or after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    /// Every line reported so far without waiting.
    std::vector<std::string> readAvailableLines();
    /// SIGKILL, then reaps it.
    void kill();
    /// Waits for the child to end; its exit status, or -1 when it did not end normally in time.
    int wait(std::chrono::milliseconds timeout);

private:
    bool fill(int timeoutMs);

    pid_t pid_ = -1;
    int reportPipe_ = -1;
    std::string buffered_;
};

}  // namespace ovtest
