#pragma once
// Run-loop modes, as names. Queues stand in for threads with run loops here: a mode is recorded
// as given, and every queue counts as running in the default mode, so work sent "in" any list
// of modes runs when the queue gets to it.
#include <string>
#include <vector>

namespace platform::dispatch {

using RunLoopMode = std::string;

inline const RunLoopMode NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline const RunLoopMode NSRunLoopCommonModes = "kCFRunLoopCommonModes";

}  // namespace platform::dispatch
