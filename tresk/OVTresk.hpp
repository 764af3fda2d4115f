#pragma once
// What a host app includes: the facade, its option and attribute types, the stopwatch, the
// subscription status and the library's logging channel.
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Core/Logger/MessageLoggingLevel.hpp"
#include "tresk/Main/EventOptions.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusChecking.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsAttributeType.hpp"
#include "tresk/Main/OVTimeLogger.hpp"
