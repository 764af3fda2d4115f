// The identifier for vendor: made on first read and kept in a file of the app container, so it
// lasts across launches and a reinstall (which removes the container) gets a new one.
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIDevice.hpp"

namespace platform::uikit {
namespace {

struct VendorIdentifierSlot {
    std::mutex mutex;
    std::filesystem::path container;  // the container the value below belongs to
    std::optional<foundation::UUID> identifier;
    bool known = false;
};

// Never destroyed: work on other threads may still read it while the process exits.
VendorIdentifierSlot& slot() {
    static auto* s = new VendorIdentifierSlot;
    return *s;
}

const testing::ResetHook resetVendorIdentifier([] {
    std::lock_guard lock(slot().mutex);
    slot().known = false;
    slot().identifier.reset();
});

std::filesystem::path identifierFile(const std::filesystem::path& container) {
    return container / "Library" / "identifierForVendor";
}

std::optional<foundation::UUID> readOrMake(const std::filesystem::path& container) {
    auto file = identifierFile(container);
    if (auto data = foundation::FileManager::readData(file)) {
        std::string text(data.value().begin(), data.value().end());
        if (auto stored = foundation::UUID::fromString(text)) return stored;
    }
    foundation::UUID made;
    foundation::FileManager::createDirectory(file.parent_path());
    foundation::FileManager::writeAtomically(file, made.uuidString());
    return made;
}

}  // namespace

std::optional<foundation::UUID> UIDevice::identifierForVendor() const {
    auto container = foundation::Sandbox::appContainer();
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.known || s.container != container) {
        s.identifier = readOrMake(container);
        s.container = container;
        s.known = true;
    }
    return s.identifier;
}

void UIDevice::setIdentifierForVendor(std::optional<foundation::UUID> identifier) {
    auto container = foundation::Sandbox::appContainer();
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.container = container;
    s.identifier = identifier;
    s.known = true;
}

}  // namespace platform::uikit
