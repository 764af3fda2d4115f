#pragma once
// A runtime object with a place in the responder chain: a view answers its controller (when
// it is one's root view) or its superview; a controller answers its view's superview.
#include <memory>

#include "platform/objc/NSObject.hpp"

namespace platform::uikit {

class UIResponder : public objc::NSObject {
public:
    using objc::NSObject::NSObject;
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
};

}  // namespace platform::uikit
