#pragma once
// A throwaway self-signed certificate for 127.0.0.1, made with the openssl command line in a
// fresh temporary folder. The certificate doubles as the CA file clients trust.
#include <filesystem>
#include <memory>
#include <string>

namespace ovtest {

class TestCertificate {
public:
    /// nullptr when openssl could not make one.
    static std::unique_ptr<TestCertificate> make();
    ~TestCertificate();

    std::string certificatePath() const { return (folder_ / "cert.pem").string(); }
    std::string keyPath() const { return (folder_ / "key.pem").string(); }

private:
    explicit TestCertificate(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

}  // namespace ovtest
