/*
 * Passes work from any thread to one polling thread through a locked command list. That thread's
 * loop applies the queued commands, lets curl move data, reports finished transfers, then sleeps
 * until a socket or a wakeup needs it. Only that thread touches active_, so the table needs no
 * lock, and its entries keep their transfers alive until remove() takes them out.
 */
#include "platform/network/CurlTransferEngine.hpp"

#include <curl/curl.h>

#include "platform/crypto/OpenSSLRuntime.hpp"
#include "platform/network/CurlTransfer.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLSessionTask.hpp"

namespace platform::network {

CurlTransferEngine& CurlTransferEngine::shared() {
    // Kept for the life of the process: its thread may still be polling while statics go away.
    static CurlTransferEngine* engine = new CurlTransferEngine;
    return *engine;
}

CurlTransferEngine::CurlTransferEngine() {
    // curl sets OpenSSL up too: ours must come first, so that nothing tears it down at exit.
    crypto::OpenSSLRuntime::initialize();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // multi_ must be set by now, since the new thread uses it at once.
    thread_ = std::thread([this] { run(); });
    thread_.detach();
}

void CurlTransferEngine::post(Action action, std::shared_ptr<CurlTransfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({action, std::move(transfer)});
    }
    // Ends the poll in run() early. A wakeup sent while the thread is busy makes its next poll
    // return at once, so the command does not wait out the timeout.
    curl_multi_wakeup(multi_);
}

void CurlTransferEngine::add(std::shared_ptr<CurlTransfer> transfer) { post(Action::add, std::move(transfer)); }

void CurlTransferEngine::cancel(std::shared_ptr<CurlTransfer> transfer) { post(Action::cancel, std::move(transfer)); }

void CurlTransferEngine::resume(std::shared_ptr<CurlTransfer> transfer) { post(Action::resume, std::move(transfer)); }

void CurlTransferEngine::applyCommands() {
    std::vector<Command> commands;
    {
        std::lock_guard lock(mutex_);
        // Swapping keeps the lock short. Commands run in the order posted, so an add comes before
        // a later cancel of the same transfer.
        commands.swap(commands_);
    }
    for (auto& command : commands) {
        auto& transfer = command.transfer;
        if (command.action == Action::add) {
            CURL* easy = transfer->attach();
            if (!easy || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                transfer->finish(CURLE_FAILED_INIT);
                transfer->detach();
                continue;
            }
            active_[easy] = transfer;
        } else if (CURL* easy = transfer->handle(); easy && active_.count(easy)) {
            if (command.action == Action::resume) {
                transfer->unpause();
            } else {
                // The task has already been completed as cancelled; just stop the exchange.
                remove(easy);
            }
        }
    }
}

void CurlTransferEngine::remove(CURL* easy) {
    auto it = active_.find(easy);
    if (it == active_.end()) return;
    // This copy keeps the transfer alive past the erase, until its handle has left multi_ and been
    // detached.
    auto transfer = it->second;
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    transfer->detach();
}

void CurlTransferEngine::collectFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        auto it = active_.find(easy);
        if (it == active_.end()) continue;
        // Must come before remove(), which detaches the handle and makes curl's message invalid.
        it->second->finish(message->data.result);
        remove(easy);
    }
}

void CurlTransferEngine::run() {
    for (;;) {
        applyCommands();
        int running = 0;
        curl_multi_perform(multi_, &running);
        collectFinished();
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

}  // namespace platform::network
