/*
 * Captures the push token by putting library methods in place of the app delegate's two
 * registration callbacks. setCollecting drives it: toggleSwizzling finds the delegate's class, and
 * swizzleInstanceMethodToMockMethod exchanges one selector on it, using the methods addRootMethods
 * puts on the root class. A platform callback then runs the library's method, which calls the
 * stored hook and goes on to the delegate's earlier implementation. The hooks are process-wide,
 * since the root methods have no link to the swizzle object. That object records which selectors
 * were exchanged and on which class, so that switching off undoes just those.
 */
#include "tresk/Main/Swizzling/UIApplicationDelegateSwizzle.hpp"

#include "platform/foundation/HexEncoding.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/NSObject.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIApplicationDelegate.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using platform::foundation::Data;
using platform::foundation::Error;
using platform::uikit::UIApplication;
namespace objc = platform::objc;

namespace {

// A selector added here also needs its "swizzle_" and "mock_" methods in addRootMethods; without
// the first, its exchange fails.
const char* const kSelectors[] = {platform::uikit::kDidRegisterForRemoteNotificationsSelector,
                                  platform::uikit::kDidFailToRegisterForRemoteNotificationsSelector};

/// One hook, replaced whole; the one replaced is released outside the lock.
template <class Hook>
class HookSlot {
public:
    void set(Hook hook) {
        // Declared before the lock, so it is destroyed after the unlock; what the old hook
        // captured may then use this slot without a deadlock.
        Hook previous;
        std::lock_guard lock(mutex_);
        previous = std::exchange(hook_, std::move(hook));
    }
    Hook get() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller runs the hook without the lock and a concurrent set cannot
        // destroy it mid-call.
        return hook_;
    }

private:
    std::mutex mutex_;
    Hook hook_;
};

// Never destroyed (held by reference): main-thread work may still reach them during exit.
HookSlot<UIApplicationDelegateSwizzle::TokenHook>& gTokenHook =  // tresk_registerRemoteNotificationsTokenHook
    *new HookSlot<UIApplicationDelegateSwizzle::TokenHook>();
HookSlot<UIApplicationDelegateSwizzle::ErrorHook>& gErrorHook =  // tresk_registerRemoteNotificationsErrorHook
    *new HookSlot<UIApplicationDelegateSwizzle::ErrorHook>();

std::string swizzled(const std::string& selector) { return UIApplicationDelegateSwizzle::kSwizzlePrefix + selector; }
std::string mocked(const std::string& selector) { return UIApplicationDelegateSwizzle::kMockPrefix + selector; }

/// The library's replacements and stand-ins, on the root class so that every class inherits
/// them. Adding is a no-op once they are there.
void addRootMethods() {
    objc::Class* root = objc::NSObject::classObject();
    const std::string token = platform::uikit::kDidRegisterForRemoteNotificationsSelector;
    const std::string error = platform::uikit::kDidFailToRegisterForRemoteNotificationsSelector;
    root->addMethod(swizzled(token), objc::imp<void, UIApplication*, const Data&>([token](objc::id self, UIApplication* app, const Data& data) {
                        std::string text = deviceTokenString(data);
                        if (auto hook = UIApplicationDelegateSwizzle::tokenHook()) hook(text);
                        objc::send<void, UIApplication*, const Data&>(self, swizzled(token), app, data);
                    }),
                    "v@:@@");
    root->addMethod(swizzled(error), objc::imp<void, UIApplication*, const Error&>([error](objc::id self, UIApplication* app, const Error& e) {
                        if (auto hook = UIApplicationDelegateSwizzle::errorHook()) hook(e);
                        objc::send<void, UIApplication*, const Error&>(self, swizzled(error), app, e);
                    }),
                    "v@:@@");
    root->addMethod(mocked(token), objc::imp<void, UIApplication*, const Data&>([](objc::id, UIApplication*, const Data&) {
                        ovsDebugPrint("`didRegisterForRemoteNotificationsWithDeviceToken` mock call");
                    }),
                    "v@:@@");
    root->addMethod(mocked(error), objc::imp<void, UIApplication*, const Error&>([](objc::id, UIApplication*, const Error&) {
                        ovsDebugPrint("`didFailToRegisterForRemoteNotificationsWithError` mock call");
                    }),
                    "v@:@@");
}

}  // namespace

// Outside the unnamed namespace because the header befriends it by this name, which gives it
// access to the private reset().
struct UIApplicationDelegateSwizzleReset {
    static void run() {
        UIApplicationDelegateSwizzle::shared().reset();
        UIApplicationDelegateSwizzle::setTokenHook(nullptr);
        UIApplicationDelegateSwizzle::setErrorHook(nullptr);
    }
};

namespace {
const platform::testing::ResetHook resetSwizzle([] { UIApplicationDelegateSwizzleReset::run(); });
}  // namespace

// For example, the bytes 0x0A 0xFF give "0aff".
std::string deviceTokenString(const Data& deviceToken) { return platform::foundation::HexEncoding::encode(deviceToken); }

// Take a class whose `original` runs A, with L as the library's method. The first call leaves
// `original` running L and "swizzle_" running A; a second call swaps the pair back, so `original`
// runs A again. The caller must therefore know which state the class is in, which toggleSwizzling
// does through swizzledMethods_.
bool swizzleInstanceMethodToMockMethod(const std::string& original, objc::Class* cls) {
    addRootMethods();
    objc::Class* root = objc::NSObject::classObject();
    const std::string replacement = swizzled(original);
    auto replacementMethod = root->instanceMethod(replacement);
    if (!replacementMethod || !cls) {
        ovsDebugPrint("Can't swizzle " + original + " to " + replacement + " method");
        return false;
    }
    if (!cls->instanceMethod(original)) {
        auto mock = root->instanceMethod(mocked(original));
        if (!mock) {
            ovsDebugPrint("Can't create mock for " + original + " method");
            return false;
        }
        cls->addMethod(original, mock->implementation(), mock->typeEncoding());
    }
    auto originalMethod = cls->instanceMethod(original);
    if (!originalMethod) {
        ovsDebugPrint("Can't swizzle with mock " + original + " to " + replacement + " method");
        return false;
    }
    // The root's inherited "swizzle_" method does not stop this add; only one held by the class
    // itself does. The earlier implementation is stored here before the next line overwrites
    // `original`.
    if (cls->addMethod(replacement, originalMethod->implementation(), originalMethod->typeEncoding())) {
        cls->replaceMethod(original, replacementMethod->implementation(), replacementMethod->typeEncoding());
    } else {
        // The class holds its own replacement selector from an earlier exchange: swapping the
        // class's pair undoes (or redoes) it. Swapping with the root's method instead would
        // change what every other class inherits and could make the replacement call itself.
        auto own = cls->instanceMethod(replacement);
        cls->replaceMethod(original, originalMethod->implementation(), originalMethod->typeEncoding());  // make it own
        objc::exchangeImplementations(*cls->instanceMethod(original), *own);
    }
    return true;
}

UIApplicationDelegateSwizzle& UIApplicationDelegateSwizzle::shared() {
    static auto* instance = new UIApplicationDelegateSwizzle();  // lives for the process
    return *instance;
}

bool UIApplicationDelegateSwizzle::isSwizzled() const {
    std::lock_guard lock(mutex_);
    return isSwizzled_;
}

std::set<std::string> UIApplicationDelegateSwizzle::swizzledMethods() const {
    std::lock_guard lock(mutex_);
    return swizzledMethods_;
}

// The direction comes from isSwizzled_, which the caller changes only afterwards. The lock is let
// go before the exchanges because swizzledMethods() takes the same non-recursive mutex.
bool UIApplicationDelegateSwizzle::toggleSwizzling() {
    objc::Class* cls = nullptr;
    bool on = false;
    {
        std::lock_guard lock(mutex_);
        on = isSwizzled_;
        cls = swizzledClass_;
    }
    if (!on) {
        auto delegate = UIApplication::shared().delegate();
        if (!delegate) {
            ovsDebugPrint("Can't swizzle UIApplicatioDelegate");
            return false;
        }
        // Remembered below in swizzledClass_, so switching off works on this class even if the app
        // has a different delegate by then.
        cls = delegate->objcClass();
    } else if (!cls) {
        return false;
    }
    for (const std::string selector : kSelectors) {
        bool counted = swizzledMethods().count(selector) > 0;
        // When on, only recorded selectors are exchanged back; when off, only unrecorded ones are
        // exchanged. So two direct calls while isSwizzled_ is false do not undo each other: the
        // second finds the selectors recorded and skips them.
        if (on == counted && swizzleInstanceMethodToMockMethod(selector, cls)) {
            std::lock_guard lock(mutex_);
            if (on) swizzledMethods_.erase(selector);
            else swizzledMethods_.insert(selector);
        }
    }
    std::lock_guard lock(mutex_);
    // The class is forgotten only once no recorded exchange is left on it.
    swizzledClass_ = on && swizzledMethods_.empty() ? nullptr : cls;
    // True means there was a class to work on; swizzledMethods() tells which selectors were
    // exchanged.
    return true;
}

void UIApplicationDelegateSwizzle::setCollecting(bool enabled, TokenHook hook) {
    if (enabled) {
        if (!isSwizzled() && toggleSwizzling()) {
            std::lock_guard lock(mutex_);
            isSwizzled_ = true;
        }
        // Runs when capture is already on too, so a repeated switch-on replaces the hook without
        // touching the methods.
        setTokenHook(std::move(hook));
        return;
    }
    if (!isSwizzled()) return;
    // Must come before isSwizzled_ is cleared: with the flag false, this call would take the
    // switch-on path.
    toggleSwizzling();
    setErrorHook(nullptr);
    setTokenHook(nullptr);
    std::lock_guard lock(mutex_);
    isSwizzled_ = false;
}

void UIApplicationDelegateSwizzle::setTokenHook(TokenHook hook) { gTokenHook.set(std::move(hook)); }
UIApplicationDelegateSwizzle::TokenHook UIApplicationDelegateSwizzle::tokenHook() { return gTokenHook.get(); }
void UIApplicationDelegateSwizzle::setErrorHook(ErrorHook hook) { gErrorHook.set(std::move(hook)); }
UIApplicationDelegateSwizzle::ErrorHook UIApplicationDelegateSwizzle::errorHook() { return gErrorHook.get(); }

void UIApplicationDelegateSwizzle::reset() {
    // Clears the records only; no implementation is exchanged back here.
    std::lock_guard lock(mutex_);
    swizzledMethods_.clear();
    isSwizzled_ = false;
    swizzledClass_ = nullptr;
}

}  // namespace tresk
