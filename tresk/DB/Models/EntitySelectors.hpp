#pragma once
// The stored entities' initialisers as the object runtime sees them: the runtime classes "Event"
// ("initWithData:eventName:timestamp:duration:headerObjectID:background:uid:") and
// "RequestInfo" ("initWithData:"). Sent to the class's object, each gives a new runtime object
// standing for the new entity.
#include <memory>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"

namespace tresk {

class EntitySelectors {
public:
    static platform::objc::Class* eventClass();
    static platform::objc::Class* requestInfoClass();
    /// The object of a class that its class messages go to.
    static platform::objc::id eventClassObject();
    static platform::objc::id requestInfoClassObject();
};

}  // namespace tresk
