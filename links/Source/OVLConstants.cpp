/*
 * Gives the exported constants their values, from literals here or from the deployment macros. The
 * header must be included first: its extern declarations give these const objects external
 * linkage, which a namespace-scope const otherwise lacks.
 */
#include "links/Source/OVLConstants.hpp"

#include "links/Source/OVLDeploymentSettings.hpp"

namespace links {

const std::string_view OVLAddBackgroundActionKey = "add_background";
const std::string_view OVLAnimateActionKey = "animate";
const std::string_view OVLEditActionKey = "editor";
const std::string_view OVLPreviewActionKey = "preview";
const std::string_view OVLShareActionKey = "share";

const std::string_view OVLFontMIMEType = "application/font";
const std::string_view OVLOrvantaDisplayName = "Orvanta";
// These four follow the build settings, so a deployment changes them by compile definition and not
// here.
const std::string_view OVLOrvantaBundleID = OVL_ORVANTA_BUNDLE_ID;
const std::string_view OVLOrvantaAppGroupIdentifier = OVL_ORVANTA_APP_GROUP_IDENTIFIER;
const std::string_view OVLPasteboardLinkItemIdentifier = OVL_PASTEBOARD_LINK_ITEM_IDENTIFIER;
const std::string_view OVLAppStoreURLString = OVL_APP_STORE_URL_STRING;

// These names are the query format shared with the receiving app; renaming one here alone means
// the receiver no longer finds that parameter.
const std::string_view OVLParameterFireDateTimestampKey = "timestamp";
const std::string_view OVLParameterSourceAppBundleIdentifierKey = "source-app-package";
const std::string_view OVLParameterSourceAppLocalizedNameKey = "source-app-localized-name";
const std::string_view OVLParameterTransportMethodKey = "transport-method";
const std::string_view OVLParameterItemIdentifierKey = "file-key";
const std::string_view OVLParameterMediaTypeKey = "content-type";
const std::string_view OVLParameterReplyToKey = "reply-to";
const std::string_view OVLParameterContinueWithKey = "continue-with";
const std::string_view OVLParameterHasWatermarkKey = "has-watermark";
const std::string_view OVLParameterIsStickerKey = "is-sticker";
const std::string_view OVLParameterSourcesKey = "sources";
const std::string_view OVLParameterTagsKey = "tags";
const std::string_view OVLParameterKeywordsKey = "keywords";

const double OrvantaLinksVersionNumber = OVL_VERSION_NUMBER;
const std::string_view OrvantaLinksVersionString = OVL_VERSION_STRING;

}  // namespace links
