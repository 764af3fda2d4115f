/*
 * Defines the two mode strings, built at load time by dynamic initialisation.
 */
#include "platform/dispatch/RunLoopMode.hpp"

namespace platform::dispatch {

const RunLoopMode NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
const RunLoopMode NSRunLoopCommonModes = "kCFRunLoopCommonModes";

}  // namespace platform::dispatch
