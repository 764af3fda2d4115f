#pragma once
// The process's standard output as the platform's print functions use it: one call writes one
// whole line, never interleaved with another thread's line.
#include <string_view>

namespace platform::foundation {

void printLine(std::string_view line);

}  // namespace platform::foundation
