#include "links/Source/OVLLog.hpp"

#include "platform/oslog/SystemLog.hpp"

namespace links {

void OVLLog::log(const std::string& message) {
    // Never destroyed: a hand-over may still log while the process exits.
    static const auto* sink = new platform::oslog::OSLog("OrvantaLinks", "transporter");
    sink->log(platform::oslog::OSLogType::Default, message);
}

void OVLLog::logRefusedCall(std::string_view call, std::string_view reason) {
    log(std::string(call) + " refused: " + std::string(reason));
}

}  // namespace links
