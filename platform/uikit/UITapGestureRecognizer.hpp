#pragma once
// Recognises a number of taps in a row on its view (one unless set).
#include "platform/uikit/UIGestureRecognizer.hpp"

namespace platform::uikit {

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UITapGestureRecognizer> make(std::weak_ptr<objc::NSObject> target, objc::SEL action) {
        return std::make_shared<UITapGestureRecognizer>(std::move(target), std::move(action));
    }
    UITapGestureRecognizer(std::weak_ptr<objc::NSObject> target, objc::SEL action)
        : UIGestureRecognizer(classObject(), std::move(target), std::move(action)) {}

    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps; }

private:
    int taps_ = 1;
};

}  // namespace platform::uikit
