#pragma once
// The process's one curl multi handle, served by a thread of its own (never the main thread or
// a library queue). Transfers are added and cancelled from any thread through a command list;
// finished transfers report to their tasks from this thread, which only queues the delivery.
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

typedef void CURLM;
typedef void CURL;

namespace platform::network {

class CurlTransfer;

class __attribute__((visibility("hidden"))) CurlTransferEngine {
public:
    static CurlTransferEngine& shared();

    void add(std::shared_ptr<CurlTransfer> transfer);
    void cancel(std::shared_ptr<CurlTransfer> transfer);
    /// Unpauses a transfer whose body was held back.
    void resume(std::shared_ptr<CurlTransfer> transfer);

private:
    CurlTransferEngine();
    void run();
    void applyCommands();
    void collectFinished();
    void remove(CURL* easy);

    enum class Action { add, cancel, resume };
    struct Command {
        Action action;
        std::shared_ptr<CurlTransfer> transfer;
    };
    void post(Action action, std::shared_ptr<CurlTransfer> transfer);

    std::mutex mutex_;
    std::vector<Command> commands_;
    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> active_;
    std::thread thread_;
};

}  // namespace platform::network
