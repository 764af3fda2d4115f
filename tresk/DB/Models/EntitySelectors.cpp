/*
 * Makes two entity types constructible through Objective-C style messages: each class has one
 * class method that builds the C++ object and wraps it in a BridgedObject. A class is defined on
 * the first call of its function, which the constants at the end of the file make at load.
 * Messages are sent to separate, lasting objects of these classes.
 */
#include "tresk/DB/Models/EntitySelectors.hpp"

#include <optional>
#include <string>

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"

namespace tresk {

using platform::foundation::Data;
using platform::foundation::UUID;
using platform::objc::BridgedObject;
using platform::objc::classMethod;
using platform::objc::NSObject;
using ObjectRef = std::shared_ptr<NSObject>;

platform::objc::Class* EntitySelectors::eventClass() {
    // Defined once, even when first calls race. The types after ObjectRef match the selector's
    // seven colons in order, so both must change together. The method body calls eventClass()
    // again, so it may run only after this definition has finished.
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "Event", NSObject::classObject(),
        {classMethod<ObjectRef, Data, std::string, double, double, UUID, bool, std::optional<std::string>>(
            "initWithData:eventName:timestamp:duration:headerObjectID:background:uid:",
            [](Data data, std::string name, double timestamp, double duration, UUID header, bool background,
               std::optional<std::string> uid) -> ObjectRef {
                return std::make_shared<BridgedObject<Event>>(
                    eventClass(), std::make_shared<Event>(std::move(data), std::move(name), timestamp, duration, header,
                                                          background, std::move(uid)));
            })});
    return cls;
}

platform::objc::Class* EntitySelectors::requestInfoClass() {
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "RequestInfo", NSObject::classObject(), {classMethod<ObjectRef, Data>("initWithData:", [](Data data) -> ObjectRef {
            return std::make_shared<BridgedObject<RequestInfo>>(requestInfoClass(), std::make_shared<RequestInfo>(std::move(data)));
        })});
    return cls;
}

// Class objects live for the process; so do the objects their messages go to.
platform::objc::id EntitySelectors::eventClassObject() {
    static auto* object = new NSObject(eventClass());
    return object;
}

platform::objc::id EntitySelectors::requestInfoClassObject() {
    static auto* object = new NSObject(requestInfoClass());
    return object;
}

namespace {
// Registered when the library is loaded, so the classes are there before any library call.
[[maybe_unused]] platform::objc::Class* const eventRegisteredAtLoad = EntitySelectors::eventClass();
// Nothing reads these constants; only their initializers matter. Initializers in other source
// files may run earlier, so code there has to call the functions instead of counting on this
// registration.
[[maybe_unused]] platform::objc::Class* const requestInfoRegisteredAtLoad = EntitySelectors::requestInfoClass();
}  // namespace

}  // namespace tresk
