#pragma once
// Reverse geocoding. The replies come from the LocationDriver's script, one per request in
// request order; without a scripted reply a request fails as an unreachable service would.
// Completions run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.hpp"
#include "platform/location/CLLocation.hpp"
#include "platform/location/CLPlacemark.hpp"

namespace platform::location {

class CLGeocoder {
public:
    using CompletionHandler =
        std::function<void(const std::optional<std::vector<CLPlacemark>>& placemarks, const std::optional<foundation::Error>& error)>;

    static std::shared_ptr<CLGeocoder> make() { return std::make_shared<CLGeocoder>(); }

    void reverseGeocodeLocation(const CLLocation& location, CompletionHandler completionHandler);
};

}  // namespace platform::location
