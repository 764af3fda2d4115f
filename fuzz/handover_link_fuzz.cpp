// A hand-over URL of any text parsed into a link; the item it names never resolves to a file
// outside the app-group container.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzInput.hpp"
#include "QuietLog.hpp"
#include "links/Source/OVLConstants.hpp"
#include "links/Source/OVLMediaTransporter.hpp"
#include "links/Source/OVLMediaTransporterLink.hpp"
#include "platform/foundation/AppGroupContainers.hpp"
#include "platform/foundation/Sandbox.hpp"

using namespace platform::foundation;
using links::OVLMediaTransporter;
using links::OVLMediaTransporterLink;

// Every input relies on this setup: the sandbox root and the entitled group must be in place
// before the container is first looked up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovfuzz::silenceSystemLog();
    Sandbox::setRoot(ovfuzz::temporaryRoot());
    AppGroupContainers::setEntitledGroups({std::string(links::OVLOrvantaAppGroupIdentifier)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Resolved once, on the first input, and kept for the rest of the run. A missing container
    // aborts, since without it no path could be compared.
    static const std::filesystem::path container = [] {
        auto url = AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier(links::OVLOrvantaAppGroupIdentifier);
        if (!url) std::abort();
        return std::filesystem::path(url->filePath()).lexically_normal();
    }();
    auto link = OVLMediaTransporterLink::linkWithURL(URL::fromString(std::string_view(reinterpret_cast<const char*>(data), size)));
    (void)link.action();
    (void)link.timeIntervalSinceFireDate();
    (void)link.urlComponents();
    // A link without an item names no file, so there is nothing to compare.
    if (!link.itemID()) return 0;
    auto file = OVLMediaTransporter::appGroupFileURLWithIdentifier(*link.itemID());
    if (!file) return 0;
    auto path = std::filesystem::path(file->filePath()).lexically_normal();
    // Both paths are normalised first, so an item "../x" would show a different parent. An item
    // "." would give the container with a trailing slash, whose parent still matches, so the empty
    // file name is tested too.
    if (path.parent_path() != container || path.filename().empty()) std::abort();
    return 0;
}
