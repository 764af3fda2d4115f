#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/ChildProcess.hpp"

namespace {

// Computed with the openssl command-line tool and the published test vectors.
constexpr const char* kDigests =
    " f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8 900150983cd24fb0d6963f7d28e17f72";

}  // namespace

// A process that returns from main while its work still signs and hashes: OpenSSL must still be
// there for it, not torn down by an exit handler of its own (which crashed uploads at exit).
TEST(OpenSSLRuntimeTest, SigningStillWorksWhileTheProcessExits) {
    ovtest::ChildProcess host(OV_CRYPTO_EXIT_HOST, {std::to_string(ovtest::ChildProcess::kReportFd)}, {});
    EXPECT_EQ(host.readLine(std::chrono::seconds(30)), std::optional<std::string>(std::string("main") + kDigests));
    EXPECT_EQ(host.readLine(std::chrono::seconds(30)), std::optional<std::string>(std::string("exit") + kDigests));
    EXPECT_EQ(host.wait(std::chrono::seconds(30)), 0);
}
