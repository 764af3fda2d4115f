/*
 * Runs the openssl command line through the shell to write a key and a certificate into a new
 * temporary folder, which the returned object owns and deletes.
 */
#include "support/TestCertificate.hpp"

#include <cstdlib>

#include "support/PlatformFixture.hpp"

namespace ovtest {

std::unique_ptr<TestCertificate> TestCertificate::make() {
    auto folder = makeTemporaryFolder("ov-cert-");
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                          (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
                          "' >/dev/null 2>&1";
    // On failure no object exists to clean up, so the folder is removed here.
    if (std::system(command.c_str()) != 0) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return nullptr;
    }
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<TestCertificate>(new TestCertificate(folder));
}

TestCertificate::~TestCertificate() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

}  // namespace ovtest
