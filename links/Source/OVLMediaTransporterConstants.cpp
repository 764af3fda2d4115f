/*
 * Turns media types and transport methods into the texts a hand-over query carries, and reads them
 * back. Each function is a stateless chain of comparisons, so calls need no order. The two
 * directions are not exact inverses: several incoming texts share one enumerator, and input that
 * matches nothing becomes an unspecified value, not an error.
 */
#include "links/Source/OVLMediaTransporterConstants.hpp"

#include "links/Source/MIMEType.hpp"
#include "links/Source/OVLConstants.hpp"
#include "platform/foundation/UniformTypes.hpp"

namespace links {

using platform::foundation::UniformTypes;

std::optional<std::string> OVLMediaTransporterConstants::mimeTypeFromMediaType(OVLMediaType type) {
    // Gives none when the type table knows no MIME type for the identifier, so even a valid
    // enumerator can come back without a text.
    auto preferred = [](std::string_view uti) -> std::optional<std::string> {
        if (auto mime = UniformTypes::preferredMIMEType(uti)) return std::string(*mime);
        return std::nullopt;
    };
    switch (type) {
        case OVLMediaTypeUnspecified: return "unspecified";
        case OVLMediaTypeImage: return preferred(UniformTypes::kUTTypePNG);
        case OVLMediaTypeGIF: return preferred(UniformTypes::kUTTypeGIF);
        case OVLMediaTypeVideo: return preferred(UniformTypes::kUTTypeQuickTimeMovie);
        case OVLMediaTypeFont: return std::string(OVLFontMIMEType);
    }
    return std::nullopt;
}

// JPEG input becomes the image type, which mimeTypeFromMediaType writes as PNG; MPEG-4 likewise
// goes out again as QuickTime. The text therefore names the kind of media, not the exact format of
// the bytes.
OVLMediaType OVLMediaTransporterConstants::mediaTypeFromMIMEType(std::optional<std::string_view> mimeType) {
    if (!mimeType) return OVLMediaTypeUnspecified;
    if (isEquivalentToUniformType(*mimeType, UniformTypes::kUTTypePNG)) return OVLMediaTypeImage;
    if (isEquivalentToUniformType(*mimeType, UniformTypes::kUTTypeJPEG)) return OVLMediaTypeImage;
    if (isEquivalentToUniformType(*mimeType, UniformTypes::kUTTypeGIF)) return OVLMediaTypeGIF;
    if (isEquivalentToUniformType(*mimeType, UniformTypes::kUTTypeQuickTimeMovie)) return OVLMediaTypeVideo;
    if (isEquivalentToUniformType(*mimeType, UniformTypes::kUTTypeMPEG4)) return OVLMediaTypeVideo;
    // The font type is compared as exact text, so a different letter case falls through to
    // unspecified. The word "unspecified" also ends there, which makes it read back correctly.
    if (*mimeType == OVLFontMIMEType) return OVLMediaTypeFont;
    return OVLMediaTypeUnspecified;
}

OVLMediaType OVLMediaTransporterConstants::mediaTypeFromUTIType(std::optional<std::string_view> uniformType) {
    if (!uniformType) return OVLMediaTypeUnspecified;
    if (*uniformType == UniformTypes::kUTTypePNG || *uniformType == UniformTypes::kUTTypeJPEG) return OVLMediaTypeImage;
    if (*uniformType == UniformTypes::kUTTypeGIF) return OVLMediaTypeGIF;
    if (*uniformType == UniformTypes::kUTTypeMPEG4 || *uniformType == UniformTypes::kUTTypeQuickTimeMovie)
        return OVLMediaTypeVideo;
    if (*uniformType == UniformTypes::kUTTypeFont) return OVLMediaTypeFont;
    return OVLMediaTypeUnspecified;
}

std::string OVLMediaTransporterConstants::stringFromTransportMethod(std::size_t method) {
    // Method 0 is written as "pasteboard" and so reads back as 1, not 0.
    return method == OVLTransportMethodAppGroup ? "appgroup" : "pasteboard";
}

OVLTransportMethod OVLMediaTransporterConstants::transportMethodFromString(std::optional<std::string_view> text) {
    // An empty optional never equals a literal, so a missing text passes both tests and ends as
    // unspecified.
    if (text == "appgroup") return OVLTransportMethodAppGroup;
    if (text == "pasteboard") return OVLTransportMethodPasteboard;
    return OVLTransportMethodUnspecified;
}

}  // namespace links
