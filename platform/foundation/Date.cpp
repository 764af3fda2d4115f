/*
 * Takes the time from the installed clock, not from the system directly.
 */
#include "platform/foundation/Date.hpp"

#include "platform/dispatch/Clock.hpp"

namespace platform::foundation {

Date Date::now() { return Date{dispatch::Clock::current()->now()}; }

}  // namespace platform::foundation
