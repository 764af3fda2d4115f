#pragma once
// Push-token capture: the app delegate's two registration callbacks are exchanged for the
// library's own, which hand the token text (or the error) to a hook and then run the
// delegate's implementation (or a do-nothing stand-in the delegate's class gets when it has
// none). Switching capture off exchanges them back on the class that was exchanged.
//
// Threads: the switches are meant for the facade's set-up and configuration calls; the hooks
// run where the platform calls the delegate (the main thread). State and hooks are locked;
// no hook runs under the lock.
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/objc/Class.hpp"

namespace tresk {

/// Two lower-case hex digits per byte, in order, no separator.
std::string deviceTokenString(const platform::foundation::Data& deviceToken);

/// Exchanges `cls`'s method `original` with the library's "swizzle_" one, first giving the
/// class the library's "mock_" one when it has no method of its own or inherited. On a class
/// already exchanged, exchanges back. False when a method is missing.
bool swizzleInstanceMethodToMockMethod(const std::string& original, platform::objc::Class* cls);

class UIApplicationDelegateSwizzle {
public:
    using TokenHook = std::function<void(const std::string& token)>;
    using ErrorHook = std::function<void(const platform::foundation::Error& error)>;

    static constexpr const char* kSwizzlePrefix = "swizzle_";
    static constexpr const char* kMockPrefix = "mock_";

    static UIApplicationDelegateSwizzle& shared();

    /// The facade's switch. On: exchanges the delegate's callbacks unless already on, then
    /// installs `tokenHook`. Capture counts as on only once a delegate was there to exchange,
    /// so switching on before the app has a delegate leaves it off and a later switch-on tries
    /// again. Off (only when on): exchanges back and clears both hooks.
    void setCollecting(bool enabled, TokenHook tokenHook);

    bool isSwizzled() const;
    std::set<std::string> swizzledMethods() const;

    static void setTokenHook(TokenHook hook);
    static TokenHook tokenHook();
    static void setErrorHook(ErrorHook hook);
    static ErrorHook errorHook();

    /// Exchanges (when off) or exchanges back (when on) the callbacks; false when there was no
    /// delegate to work on. Leaves `isSwizzled` alone.
    bool toggleSwizzling();

private:
    friend struct UIApplicationDelegateSwizzleReset;
    UIApplicationDelegateSwizzle() = default;
    void reset();

    mutable std::mutex mutex_;
    std::set<std::string> swizzledMethods_;
    bool isSwizzled_ = false;
    platform::objc::Class* swizzledClass_ = nullptr;  // where the exchanges were made
};

}  // namespace tresk
