#pragma once
// The facade as the object runtime sees it: a runtime class "OVAnalytics" whose methods, named
// by their selectors, call the static entries of `OVAnalytics`. Arguments cross as the entries
// take them; an optional dictionary or text may be absent where the entry allows it.
#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"

namespace tresk {

class OVAnalyticsSelectors {
public:
    /// Defined once for the process.
    static platform::objc::Class* runtimeClass();
    /// An object of that class, to send the selectors to.
    static platform::objc::id receiver();
};

}  // namespace tresk
