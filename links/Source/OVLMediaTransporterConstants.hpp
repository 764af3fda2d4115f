#pragma once
// The texts of media types and transport methods as the hand-over query writes and reads them.
#include <optional>
#include <string>
#include <string_view>

#include "links/Source/OVLMediaType.hpp"
#include "links/Source/OVLTransportMethod.hpp"
#include "links/Source/OVLExport.hpp"

namespace links {

class OVL_API OVLMediaTransporterConstants {
public:
    /// "unspecified", the PNG, GIF or QuickTime MIME type, or "application/font"; none for a
    /// value outside the enumeration.
    static std::optional<std::string> mimeTypeFromMediaType(OVLMediaType type);
    /// PNG and JPEG are images, GIF a GIF, QuickTime and MPEG-4 videos; anything else 0.
    static OVLMediaType mediaTypeFromMIMEType(std::optional<std::string_view> mimeType);
    static OVLMediaType mediaTypeFromUTIType(std::optional<std::string_view> uniformType);
    /// "appgroup" for the app group, "pasteboard" for every other value.
    static std::string stringFromTransportMethod(std::size_t method);
    /// "appgroup" 2, "pasteboard" 1, anything else 0.
    static OVLTransportMethod transportMethodFromString(std::optional<std::string_view> text);
};

}  // namespace links
