/*
 * Reads the kernel's model identifier, looks it up in a fixed table and keeps the resulting name
 * and density. The lookup waits for the first `dpi` or `platformString` call that finds no value
 * stored, and both then draw on the same cached model. One mutex guards that model and the two
 * stored values. The tablet check takes no lock and goes to the main thread instead.
 */
#include "tresk/Main/DeviceInfo.hpp"

#include <vector>

#include "platform/device/Sysctl.hpp"
#include "platform/foundation/ProcessShared.hpp"
#include "platform/foundation/UTF8.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIDevice.hpp"

namespace tresk {
namespace {

struct Row {
    const char* identifiers;  // separated by blanks
    const char* name;
    std::int64_t dpi;
};

// Tried in order; an identifier matches only in whole and with its case.
constexpr Row kModels[] = {
    {"iPhone1,1", "iPhone 1G", 132},
    {"iPhone1,2 iPhone2,1", "iPhone 3G", 163},
    {"iPhone3,1 iPhone3,2 iPhone3,3", "iPhone 4", 326},
    {"iPhone4,1", "iPhone 4S", 326},
    {"iPhone5,1 iPhone5,2", "iPhone 5", 326},
    {"iPhone5,3 iPhone5,4", "iPhone 5c", 326},
    {"iPhone6,1 iPhone6,2", "iPhone 5s", 326},
    {"iPhone7,1", "iPhone 6 Plus", 401},
    {"iPhone7,2", "iPhone 6", 326},
    {"iPhone8,1", "iPhone 6S", 326},
    {"iPhone8,2", "iPhone 6S Plus", 401},
    {"iPhone8,4", "iPhone SE", 326},
    {"iPhone9,1", "iPhone 7", 326},
    {"iPhone9,2", "iPhone 7 Plus", 401},
    {"iPhone9,3", "iPhone 7", 326},
    {"iPhone9,4", "iPhone 7 Plus", 401},
    {"iPhone10,1 iPhone10,4", "iPhone 8", 326},
    {"iPhone10,2 iPhone10,5", "iPhone 8 Plus", 401},
    {"iPhone10,3 iPhone10,6", "iPhone X", 458},
    {"iPhone11,2", "iPhone XS", 458},
    {"iPhone11,4 iPhone11,6", "iPhone XS Max", 458},
    {"iPhone11,8", "iPhone XR", 326},
    {"iPhone12,1", "iPhone 11", 326},
    {"iPhone12,3", "iPhone 11 Pro", 458},
    {"iPhone12,5", "iPhone 11 Pro Max", 458},
    {"iPhone12,8", "iPhone SE (2nd Gen)", 326},
    {"iPhone13,1", "iPhone 12 Mini", 476},
    {"iPhone13,2", "iPhone 12", 460},
    {"iPhone13,3", "iPhone 12 Pro", 460},
    {"iPhone13,4", "iPhone 12 Pro Max", 458},
    {"iPhone14,2", "iPhone 13 Pro", 460},
    {"iPhone14,3", "iPhone 13 Pro Max", 458},
    {"iPhone14,4", "iPhone 13 Mini", 476},
    {"iPhone14,5", "iPhone 13", 460},
    {"iPhone14,6", "iPhone SE (3rd Gen)", 326},
    {"iPhone14,7", "iPhone 14", 460},
    {"iPhone14,8", "iPhone 14 Plus", 458},
    {"iPhone15,2", "iPhone 14 Pro", 460},
    {"iPhone15,3", "iPhone 14 Pro Max", 460},
    {"iPod1,1", "iPod Touch 1G", 163},
    {"iPod2,1", "iPod Touch 2G", 163},
    {"iPod3,1", "iPod Touch 3G", 163},
    {"iPod4,1", "iPod Touch 4G", 326},
    {"iPod5,1", "iPod Touch 5G", 326},
    {"iPod7,1", "iPod Touch 6G", 326},
    {"iPod9,1", "iPod Touch 7G", 326},
    {"iPad1,1", "iPad", 132},
    {"iPad2,1 iPad2,2 iPad2,3 iPad2,4", "iPad (2nd Gen)", 132},
    {"iPad2,5 iPad2,6 iPad2,7", "iPad Mini", 163},
    {"iPad3,1 iPad3,2 iPad3,3", "iPad (3rd Gen)", 264},
    {"iPad3,4 iPad3,5 iPad3,6", "iPad (4th Gen)", 264},
    {"iPad4,1 iPad4,2 iPad4,3", "iPad Air", 264},
    {"iPad4,4 iPad4,5 iPad4,6", "iPad Mini (2nd Gen)", 326},
    {"iPad4,7 iPad4,8 iPad4,9", "iPad Mini (3rd Gen)", 326},
    {"iPad5,1 iPad5,2", "iPad Mini (4th Gen)", 326},
    {"iPad5,3 iPad5,4", "iPad Air (2nd Gen)", 264},
    {"iPad6,3 iPad6,4", "iPad Pro 9.7-inch", 264},
    {"iPad6,7 iPad6,8", "iPad Pro 12.9-inch)", 264},
    {"iPad6,11 iPad6,12", "iPad (5th Gen)", 264},
    {"iPad7,1 iPad7,2", "iPad Pro 12.9-inch (2nd Gen)", 264},
    {"iPad7,3 iPad7,4", "iPad Pro 10.5-inch", 264},
    {"iPad7,5 iPad7,6", "iPad (6th Gen)", 264},
    {"iPad7,11 iPad7,12", "iPad (7th Gen)", 264},
    {"iPad8,1 iPad8,2 iPad8,3 iPad8,4", "iPad Pro 11-inch", 264},
    {"iPad8,5 iPad8,6 iPad8,7 iPad8,8", "iPad Pro 12.9-inch (3rd Gen)", 264},
    {"iPad8,9 iPad8,10", "iPad Pro 11-inch (2nd Gen)", 264},
    {"iPad8,11 iPad8,12", "iPad Pro 12.9-inch (4th Gen)", 264},
    {"iPad11,1 iPad11,2", "iPad mini (5th Gen)", 326},
    {"iPad11,3 iPad11,4", "iPad Air (3rd Gen)", 264},
    {"iPad11,6 iPad11,7", "iPad (8th Gen)", 264},
    {"iPad12,1 iPad12,2", "iPad (9th Gen)", 264},
    {"iPad13,1 iPad13,2", "iPad Air (4th Gen)", 264},
    {"iPad13,4 iPad13,5 iPad13,6 iPad13,7", "iPad Pro 11-inch (3rd Gen)", 264},
    {"iPad13,8 iPad13,9 iPad13,10 iPad13,11", "iPad Pro 12.9-inch (5th Gen)", 264},
    {"iPad13,16 iPad13,17", "iPad Air (5th Gen)", 264},
    {"iPad14,1 iPad14,2", "iPad mini (6th Gen)", 326},
    {"i386 x86_64 arm64", "Simulator", 10},
};

// Compares one blank-separated piece at a time. For "iPhone1,2 iPhone2,1" and "iPhone2,1" the
// blank is at 9, the first piece differs and 10 characters are dropped; no blank is left then, so
// `substr` takes the whole rest, which matches. Pieces need exactly one blank between them: a
// doubled blank makes an empty piece, which an empty `platform` would match.
bool listed(std::string_view identifiers, std::string_view platform) {
    while (!identifiers.empty()) {
        auto blank = identifiers.find(' ');
        if (identifiers.substr(0, blank) == platform) return true;
        if (blank == std::string_view::npos) break;
        identifiers.remove_prefix(blank + 1);
    }
    return false;
}

// Work still running on the library's queues while the process exits asks for it.
platform::foundation::ProcessShared<DeviceInfo>& sharedSlot() {
    static auto& slot = platform::foundation::ProcessShared<DeviceInfo>::make(
        [] { return std::make_shared<DeviceInfo>(std::make_shared<Dispatcher>(platform::dispatch::DispatchQueue::main())); });
    return slot;
}

// A platform reset empties the slot, so cached models and set values don't outlive it there; a
// caller still holding the old pointer keeps that instance.
const platform::testing::ResetHook resetShared([] { sharedSlot().reset(); });

}  // namespace

DeviceInfo::Model::Model(std::string_view platform) {
    for (const auto& row : kModels) {
        if (listed(row.identifiers, platform)) {
            name = row.name;
            dpi = row.dpi;
            return;
        }
    }
    // Reached only by identifiers the table lacks: "iPhone6,2" has already returned as "iPhone
    // 5s", while an unlisted "iPhone6,9" ends here as "iPhone 5" with 326.
    if (platform.starts_with("iPhone6") || platform.starts_with("iPhone5")) {
        name = "iPhone 5";
        dpi = 326;
        return;
    }
    // An empty identifier, which `platform` returns on failure, also lands here and leaves the
    // name ending in a blank. The density 10 equals the simulator row's, so it alone doesn't tell
    // the two apart.
    name = "Unknown iOS device " + std::string(platform);
    dpi = 10;
}

std::shared_ptr<DeviceInfo> DeviceInfo::shared() { return sharedSlot().get(); }

DeviceInfo::DeviceInfo(std::shared_ptr<DispatchQueueing> dispatcher_) : dispatcher(std::move(dispatcher_)) {}

std::string DeviceInfo::platform() {
    std::size_t size = 0;
    // The first call passes no buffer and only learns the size, terminator included; the second
    // fills a buffer of that size. "iPhone13,3" needs 11 bytes, its zero is found at 10, and the
    // string is cut to 10 characters.
    if (platform::device::sysctlbyname("hw.machine", nullptr, &size, nullptr, 0) != 0 || size == 0) return "";
    std::string buffer(size, '\0');
    if (platform::device::sysctlbyname("hw.machine", buffer.data(), &size, nullptr, 0) != 0) return "";
    auto zero = buffer.find('\0');
    if (zero == std::string::npos) return "";  // not terminated within the buffer
    buffer.resize(zero);
    return platform::foundation::UTF8::repairing(platform::foundation::Data(buffer.begin(), buffer.end()));
}

// The caller must hold `mutex_`; locking it here again would deadlock, as it isn't recursive. A
// failed kernel read is cached like any other result and not retried. The model is never replaced
// once made, so the returned reference stays good as long as the instance.
const DeviceInfo::Model& DeviceInfo::modelLocked() {
    if (!model_) model_.emplace(platform());
    return *model_;
}

std::int64_t DeviceInfo::dpi() {
    std::lock_guard lock(mutex_);
    // A value set before the first read is returned as it is, with no lookup.
    if (!dpi_) dpi_ = modelLocked().dpi;
    return *dpi_;
}

// Overrides the density for later reads, even after a lookup, and leaves the name alone, since the
// two are stored separately.
void DeviceInfo::setDpi(std::int64_t value) {
    std::lock_guard lock(mutex_);
    dpi_ = value;
}

std::string DeviceInfo::platformString() {
    std::lock_guard lock(mutex_);
    if (!platformString_) platformString_ = modelLocked().name;
    // Copied while the lock is held, so a later `setPlatformString` can't change what the caller
    // got.
    return *platformString_;
}

void DeviceInfo::setPlatformString(std::string value) {
    std::lock_guard lock(mutex_);
    platformString_ = std::move(value);
}

bool DeviceInfo::isTablet() {
    auto read = [] { return platform::uikit::UIDevice::current().userInterfaceIdiom() == platform::uikit::UIUserInterfaceIdiom::pad; };
    // Waiting on the main queue from the main thread would deadlock, so there the idiom is read
    // directly.
    if (platform::dispatch::DispatchQueue::isMainThread()) return read();
    bool tablet = false;
    // Capturing locals by reference works because `sync` returns only after the block has run.
    // `mutex_` isn't held during the wait, so a main thread busy in `dpi` or `platformString` can
    // still finish and get to the block.
    dispatcher->sync([&] { tablet = read(); });
    return tablet;
}

}  // namespace tresk
