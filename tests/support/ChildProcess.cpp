/*
 * Runs a program through posix_spawn and follows it by two handles: its pid and the read end of a
 * report pipe. Bytes from the pipe collect in buffered_, from which readLine cuts whole lines.
 * Either handle falls back to -1 when it is spent, the pid once the child is reaped and the pipe
 * once it ends, and the methods take that value as nothing left to do. No lock guards this state.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace ovtest {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& log) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged from here until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);  // dup2 clears close-on-exec
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    // An exception thrown by a constructor skips the destructor, so the read end has to be closed
    // here by hand.
    if (rc != 0) {
        ::close(report[0]);
        pid_ = -1;
        throw std::runtime_error("cannot run " + program);
    }
    reportPipe_ = report[0];
}

ChildProcess::~ChildProcess() {
    kill();
    if (reportPipe_ >= 0) ::close(reportPipe_);
}

bool ChildProcess::fill(int timeoutMs) {
    if (reportPipe_ < 0) return false;
    pollfd p{reportPipe_, POLLIN, 0};
    // A timeout or an interrupted poll counts as still open; false is kept for a pipe that has
    // nothing more to give.
    if (::poll(&p, 1, timeoutMs) <= 0) return true;
    char chunk[4096];
    const ssize_t n = ::read(reportPipe_, chunk, sizeof chunk);
    if (n <= 0) {
        ::close(reportPipe_);
        reportPipe_ = -1;
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The buffer is searched before the pipe, so lines that came in one read go out one per
        // call, even after the pipe has closed. From "a\nb\nc" two calls return "a" and "b", while
        // "c" stays buffered until its newline arrives.
        if (auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(static_cast<int>(std::min<long>(left.count(), 50)))) return std::nullopt;
    }
}

std::vector<std::string> ChildProcess::readAvailableLines() {
    std::vector<std::string> lines;
    while (auto line = readLine(std::chrono::milliseconds(1))) lines.push_back(std::move(*line));
    return lines;
}

bool ChildProcess::hasEnded() {
    if (pid_ <= 0) return true;
    int status = 0;
    // Reaping here drops the exit status, and a later wait then returns -1. Call wait instead when
    // the status matters.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

void ChildProcess::kill() {
    // The guard matters beyond saving a call: kill with pid -1 would signal every process this
    // user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Out of time: the child does not outlive the wait, it is killed and reaped.
    kill();
    return -1;
}

}  // namespace ovtest
