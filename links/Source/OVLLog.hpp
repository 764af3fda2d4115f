#pragma once
// Where the library's lines go: the system log, subsystem "OrvantaLinks". Safe from any thread.
#include <string>

namespace links {

class OVLLog {
public:
    static void log(const std::string& message);
};

}  // namespace links
