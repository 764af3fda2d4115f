#pragma once
// The default keychain backend: generic-password items in <device>/Keychain/items.json, the
// folder mode 0700 and the file mode 0600, rewritten atomically. The path is fixed when the
// backend is created.
#include <filesystem>
#include <mutex>

#include "platform/security/Keychain.hpp"

namespace platform::security {

class FileKeychain final : public KeychainBackend {
public:
    FileKeychain();
    explicit FileKeychain(std::filesystem::path file);

    OSStatus copyMatching(const foundation::Dictionary& query, foundation::Value* result) override;
    OSStatus add(const foundation::Dictionary& attributes) override;
    OSStatus update(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate) override;
    OSStatus remove(const foundation::Dictionary& query) override;

    const std::filesystem::path& file() const { return file_; }

private:
    bool load(foundation::Array& items);
    OSStatus store(const foundation::Array& items);

    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace platform::security
