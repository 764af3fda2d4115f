#pragma once
// The default keychain backend: generic-password items in <device>/Keychain/items.json, the
// folder mode 0700 and the file mode 0600, rewritten atomically. Without a path given, the
// file follows the sandbox root at each call.
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/security/Keychain.hpp"

namespace platform::security {

class FileKeychain final : public KeychainBackend {
public:
    FileKeychain() = default;
    explicit FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

    OSStatus copyMatching(const foundation::Dictionary& query, foundation::Value* result) override;
    OSStatus add(const foundation::Dictionary& attributes) override;
    OSStatus update(const foundation::Dictionary& query, const foundation::Dictionary& attributesToUpdate) override;
    OSStatus remove(const foundation::Dictionary& query) override;

    std::filesystem::path file() const;

private:
    bool load(const std::filesystem::path& file, foundation::Array& items);
    OSStatus store(const std::filesystem::path& file, const foundation::Array& items);

    std::optional<std::filesystem::path> file_;
    std::mutex mutex_;
};

}  // namespace platform::security
