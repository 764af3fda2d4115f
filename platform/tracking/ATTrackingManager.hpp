#pragma once
// The user's tracking authorisation, as the operating system would report it; the demo or a
// test sets it. Readable from any thread.

namespace platform::tracking {

class ATTrackingManager {
public:
    enum class AuthorizationStatus : unsigned { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

    static AuthorizationStatus trackingAuthorizationStatus();

    // Driver.
    static void setTrackingAuthorizationStatus(AuthorizationStatus status);
};

}  // namespace platform::tracking
