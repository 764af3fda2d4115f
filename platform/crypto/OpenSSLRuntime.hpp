#pragma once
// OpenSSL's process-wide state (algorithm tables, locks, the random generator), set up once and
// kept until the process is gone. By default OpenSSL tears it down from an exit handler, while
// library threads (uploads signing their batches, transfers, id generation) may still be using
// it; so every entry into OpenSSL in the platform goes through `initialize()` first.
namespace platform::crypto {

class __attribute__((visibility("hidden"))) OpenSSLRuntime {
public:
    /// Sets OpenSSL up without its exit-time cleanup; cheap after the first call. It must come
    /// before any other use of OpenSSL (curl's included): the first initialisation decides.
    static void initialize();
};

}  // namespace platform::crypto
