#pragma once
// Where the library's lines go: the system log, subsystem "OrvantaLinks". Safe from any thread.
#include <string>
#include <string_view>

namespace links {

class OVLLog {
public:
    static void log(const std::string& message);
    /// A call the library refuses, in one shape: "<call> refused: <reason>", with `call` as a
    /// host writes it ("OVLMediaTransporter.openAppURL").
    static void logRefusedCall(std::string_view call, std::string_view reason);
};

}  // namespace links
