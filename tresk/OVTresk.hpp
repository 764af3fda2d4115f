#pragma once
// What a host app includes: the facade, its option and attribute types, the stopwatch, the
// subscription status, the location the facade hands out, the library's logging channel, the
// request interception's class with its delegate and mapper, and the switches of UI
// auto-tracking.
// These headers (and the ones they include) are the installed ones; CMakeLists.txt lists them.
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Core/Logger/MessageLogger.hpp"
#include "tresk/Core/Logger/MessageLoggingLevel.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocol.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolDelegate.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomProtocolURLMapping.hpp"
#include "tresk/Main/EventOptions.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusChecking.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsAttributeType.hpp"
#include "tresk/Main/OVTimeLogger.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"
#include "tresk/Main/Settings/OVAnalyticsSettingsType.hpp"
#include "tresk/Main/Swizzling/AutoEventsOptBehavior.hpp"
#include "tresk/Main/Swizzling/AutoTrackingElementType.hpp"
#include "tresk/Main/Swizzling/UIButtonAutoTracking.hpp"
#include "tresk/Main/Swizzling/UIViewAutoTracking.hpp"
#include "tresk/Main/Swizzling/UIViewControllerAutoTracking.hpp"
