#pragma once
// The app's permission to locate the device, with the platform's raw values.
namespace platform::location {

enum class CLAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

}  // namespace platform::location
