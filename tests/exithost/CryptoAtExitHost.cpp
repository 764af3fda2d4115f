// A host that returns from main while platform work still needs OpenSSL, as a library thread
// signing an upload does while the process exits. Its exit handler is registered before the
// first use of OpenSSL, so it runs after every exit handler that use may register, and there
// it signs and hashes once more.
//
//   crypto_exit_host FD
//
// Lines on descriptor FD: "main HMAC MD5", then from the exit handler "exit HMAC MD5".
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/crypto/HMAC.hpp"
#include "platform/crypto/MD5.hpp"
#include "platform/foundation/HexEncoding.hpp"

namespace {

int gReportFd = -1;

void reportDigests(const std::string& when) {
    using platform::foundation::HexEncoding;
    const std::string line = when + " " +
                             HexEncoding::encode(platform::crypto::HMAC::sha256("key", "The quick brown fox jumps over the lazy dog")) +
                             " " + HexEncoding::encode(platform::crypto::MD5::hash(std::string_view("abc"))) + "\n";
    [[maybe_unused]] ssize_t written = ::write(gReportFd, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gReportFd = std::atoi(argv[1]);
    std::atexit([] { reportDigests("exit"); });
    reportDigests("main");
    return 0;
}
