#include "links/Source/OVLLog.hpp"

#include "platform/oslog/SystemLog.hpp"

namespace links {

void OVLLog::log(const std::string& message) {
    static const platform::oslog::OSLog sink("OrvantaLinks", "transporter");
    sink.log(platform::oslog::OSLogType::Default, message);
}

}  // namespace links
