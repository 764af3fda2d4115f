#pragma once
// Run-loop modes, as names. Queues stand in for threads with run loops here: a mode is recorded
// as given, and every queue counts as running in the default mode, so work sent "in" any list
// of modes runs when the queue gets to it.
#include <string>
#include <vector>

namespace platform::dispatch {

using RunLoopMode = std::string;

// Defined once, in the platform library, so that every library reads the same objects.
extern const RunLoopMode NSDefaultRunLoopMode;
extern const RunLoopMode NSRunLoopCommonModes;

}  // namespace platform::dispatch
