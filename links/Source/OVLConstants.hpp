/*
 * Declares the library's constants as exported symbols whose values live in the source file alone.
 * Code that includes this header therefore cannot use them in constant expressions, but picks up
 * changed values by linking to a rebuilt library.
 */
#pragma once
// The constants the library exports: action names, query parameter names, identifiers and the
// library's version.
#include <string_view>

#include "links/Source/OVLExport.hpp"

namespace links {

// Action texts for the `action` argument of the opening calls, which append it to the app URL as
// it stands.
extern OVL_API const std::string_view OVLAddBackgroundActionKey;
extern OVL_API const std::string_view OVLAnimateActionKey;
extern OVL_API const std::string_view OVLEditActionKey;
extern OVL_API const std::string_view OVLPreviewActionKey;
extern OVL_API const std::string_view OVLShareActionKey;

extern OVL_API const std::string_view OVLFontMIMEType;
extern OVL_API const std::string_view OVLOrvantaDisplayName;
extern OVL_API const std::string_view OVLOrvantaBundleID;
// Names the container through which payloads pass when the app-group transport is chosen; sender
// and receiver must both use the same group.
extern OVL_API const std::string_view OVLOrvantaAppGroupIdentifier;
/// The pasteboard type under which a hand-over URL is parked when its app could not be opened.
extern OVL_API const std::string_view OVLPasteboardLinkItemIdentifier;
// The general store address, used when an opening call has no store URL of its own, and the base
// of the per-app store addresses.
extern OVL_API const std::string_view OVLAppStoreURLString;

// The timestamp and the two source-app parameters go into every hand-over URL; the transport
// method, item identifier and media type are added when there is a payload.
extern OVL_API const std::string_view OVLParameterFireDateTimestampKey;
extern OVL_API const std::string_view OVLParameterSourceAppBundleIdentifierKey;
extern OVL_API const std::string_view OVLParameterSourceAppLocalizedNameKey;
extern OVL_API const std::string_view OVLParameterTransportMethodKey;
extern OVL_API const std::string_view OVLParameterItemIdentifierKey;
extern OVL_API const std::string_view OVLParameterMediaTypeKey;
extern OVL_API const std::string_view OVLParameterReplyToKey;
extern OVL_API const std::string_view OVLParameterContinueWithKey;
extern OVL_API const std::string_view OVLParameterHasWatermarkKey;
extern OVL_API const std::string_view OVLParameterIsStickerKey;
extern OVL_API const std::string_view OVLParameterSourcesKey;
extern OVL_API const std::string_view OVLParameterTagsKey;
extern OVL_API const std::string_view OVLParameterKeywordsKey;

extern OVL_API const double OrvantaLinksVersionNumber;
extern OVL_API const std::string_view OrvantaLinksVersionString;

}  // namespace links
