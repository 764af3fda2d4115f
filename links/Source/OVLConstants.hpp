#pragma once
// The constants the library exports: action names, query parameter names, identifiers and the
// library's version.
#include <string_view>

namespace links {

extern const std::string_view OVLAddBackgroundActionKey;
extern const std::string_view OVLAnimateActionKey;
extern const std::string_view OVLEditActionKey;
extern const std::string_view OVLPreviewActionKey;
extern const std::string_view OVLShareActionKey;

extern const std::string_view OVLFontMIMEType;
extern const std::string_view OVLOrvantaDisplayName;
extern const std::string_view OVLOrvantaBundleID;
extern const std::string_view OVLOrvantaAppGroupIdentifier;
/// The pasteboard type under which a hand-over URL is parked when its app could not be opened.
extern const std::string_view OVLPasteboardLinkItemIdentifier;
extern const std::string_view OVLAppStoreURLString;

extern const std::string_view OVLParameterFireDateTimestampKey;
extern const std::string_view OVLParameterSourceAppBundleIdentifierKey;
extern const std::string_view OVLParameterSourceAppLocalizedNameKey;
extern const std::string_view OVLParameterTransportMethodKey;
extern const std::string_view OVLParameterItemIdentifierKey;
extern const std::string_view OVLParameterMediaTypeKey;
extern const std::string_view OVLParameterReplyToKey;
extern const std::string_view OVLParameterContinueWithKey;
extern const std::string_view OVLParameterHasWatermarkKey;
extern const std::string_view OVLParameterIsStickerKey;
extern const std::string_view OVLParameterSourcesKey;
extern const std::string_view OVLParameterTagsKey;
extern const std::string_view OVLParameterKeywordsKey;

extern const double OrvantaLinksVersionNumber;
extern const std::string_view OrvantaLinksVersionString;

}  // namespace links
