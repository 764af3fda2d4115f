#pragma once
// The device model in marketing terms and its screen density, from the kernel's model
// identifier and a fixed table, and whether the device is a tablet. `dpi` and
// `platformString` may be read from any thread; `isTablet` reads the idiom on the main thread
// and, asked elsewhere, waits for the main thread (so never ask it from work the main thread
// waits for).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Main/Protocols/TabletChecking.hpp"

namespace tresk {

class DeviceInfo : public TabletChecking {
public:
    struct Model {
        std::string name;
        std::int64_t dpi = 0;
        /// The table lookup for a kernel model identifier ("iPhone13,3").
        explicit Model(std::string_view platform);
    };

    /// The process-wide instance, reaching the main thread through the main queue.
    static std::shared_ptr<DeviceInfo> shared();

    explicit DeviceInfo(std::shared_ptr<DispatchQueueing> dispatcher);

    virtual std::int64_t dpi();
    virtual void setDpi(std::int64_t value);
    virtual std::string platformString();
    virtual void setPlatformString(std::string value);
    bool isTablet() override;

private:
    /// The kernel's model identifier ("hw.machine").
    static std::string platform();
    const Model& modelLocked();

    std::mutex mutex_;
    std::optional<std::int64_t> dpi_;
    std::optional<std::string> platformString_;
    std::shared_ptr<DispatchQueueing> dispatcher;
    std::optional<Model> model_;
};

}  // namespace tresk
