#pragma once
// Supplies the device id that the facade's sampling decision is made on. The supplier is asked
// each time, so a sampling call always sees the current id.
#include <functional>
#include <string>

namespace tresk {

class SamplingManager {
public:
    using DeviceIDProvider = std::function<std::string()>;

    explicit SamplingManager(DeviceIDProvider deviceIDProvider) : deviceIDProvider_(std::move(deviceIDProvider)) {}

    std::string deviceID() const { return deviceIDProvider_ ? deviceIDProvider_() : std::string(); }
    const DeviceIDProvider& deviceIDProvider() const { return deviceIDProvider_; }

private:
    DeviceIDProvider deviceIDProvider_;
};

}  // namespace tresk
