/*
 * Adapts a CLGeocoder to the ReverseGeocoding interface by forwarding each request, with its
 * completion handler, to the one geocoder it holds.
 */
#pragma once
// The platform's geocoder behind ReverseGeocoding.
#include <memory>

#include "tresk/Main/Protocols/ReverseGeocoding.hpp"

namespace tresk {

class PlatformGeocoder final : public ReverseGeocoding {
public:
    // The default argument creates a fresh geocoder per instance; a caller may pass its own, which
    // must not be null.
    explicit PlatformGeocoder(std::shared_ptr<platform::location::CLGeocoder> geocoder = platform::location::CLGeocoder::make())
        : geocoder_(std::move(geocoder)) {}

    void reverseGeocodeLocation(const platform::location::CLLocation& location,
                                platform::location::CLGeocoder::CompletionHandler completionHandler) override {
        geocoder_->reverseGeocodeLocation(location, std::move(completionHandler));
    }

private:
    std::shared_ptr<platform::location::CLGeocoder> geocoder_;
};

}  // namespace tresk
