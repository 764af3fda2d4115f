#pragma once
// A runtime object with a place in the responder chain: a view answers its controller (when
// it is one's root view) or its superview; a controller answers its view's superview. At most
// one responder of the process is first responder (the one that would take the keyboard).
// Main thread only.
#include <memory>

#include "platform/objc/NSObject.hpp"

namespace platform::uikit {

class UIResponder : public objc::NSObject {
public:
    using objc::NSObject::NSObject;
    ~UIResponder() override;
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    /// Takes first-responder status from whichever responder had it. Always accepted.
    virtual bool becomeFirstResponder();
    /// Gives the status up; true also when this responder did not have it.
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
};

}  // namespace platform::uikit
