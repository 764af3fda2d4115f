#pragma once
// The receiving side of a hand-over: a hand-over URL parsed into its action, sender, fire date,
// payload location and kind, reply and continuation URLs and free-form attributes. It only
// parses; the payload is taken with OVLMediaTransporter's readers (transportMethod() says which,
// itemID() under what). A link is a plain value for one thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "links/Source/OVLMediaType.hpp"
#include "links/Source/OVLTransportMethod.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/URLComponents.hpp"
#include "links/Source/OVLExport.hpp"

namespace links {

class OVLMediaTransporterLink {
public:
    using URL = platform::foundation::URL;
    using URLComponents = platform::foundation::URLComponents;
    using Parameters = std::map<std::string, std::string, std::less<>>;

    OVL_API static OVLMediaTransporterLink linkWithURL(std::optional<URL> url);
    /// A link without a URL, or with a URL without a query, has every property empty.
    OVL_API explicit OVLMediaTransporterLink(std::optional<URL> url);

    bool hasWatermark() const { return hasWatermark_; }
    bool isSticker() const { return sticker_; }
    /// Every query item's name and value; a later item wins, an item without value removes its name.
    OVL_API const Parameters& parametersDictionary() const;
    const std::optional<URL>& url() const { return url_; }
    const std::optional<std::string>& sourceAppLocalizedName() const { return sourceAppLocalizedName_; }
    const std::optional<std::string>& sourceAppBundleID() const { return sourceAppBundleID_; }
    /// 1970 when the timestamp item is there but unreadable; none without it.
    const std::optional<platform::foundation::Date>& timestamp() const { return timestamp_; }
    OVLTransportMethod transportMethod() const { return transportMethod_; }
    OVLMediaType mediaType() const { return mediaType_; }
    const std::optional<std::string>& itemID() const { return itemID_; }
    const std::optional<URL>& replyTo() const { return replyTo_; }
    const std::optional<URL>& continueWith() const { return continueWith_; }
    const std::optional<std::string>& sources() const { return sources_; }
    const std::optional<std::string>& tags() const { return tags_; }
    const std::optional<std::string>& keywords() const { return keywords_; }

    /// The components of url(), made on first read; replacing them re-parses nothing.
    OVL_API const std::optional<URLComponents>& urlComponents() const;
    OVL_API void setUrlComponents(std::optional<URLComponents> components);

    /// The host of the URL.
    OVL_API std::optional<std::string> action() const;
    /// Seconds between the fire date and now, always positive; 0 without a timestamp.
    OVL_API double timeIntervalSinceFireDate() const;

    /// Query name to property name.
    OVL_API static const std::map<std::string, std::string, std::less<>>& keyMapper();
    /// Sets each mapped property from parametersDictionary().
    OVL_API void mapValues();
    /// Sets a property by name from text ("transportMethod", "mediaType", "hasWatermark" and the
    /// text, URL and date properties); a missing value leaves booleans and numbers alone, and
    /// an unknown name is logged and ignored.
    OVL_API void setValueForKey(const std::optional<std::string>& value, std::string_view key);

private:
    void extractParametersFromURL();

    bool hasWatermark_ = false;
    bool sticker_ = false;
    mutable std::optional<Parameters> parametersDictionary_;
    std::optional<URL> url_;
    std::optional<std::string> sourceAppLocalizedName_;
    std::optional<std::string> sourceAppBundleID_;
    std::optional<platform::foundation::Date> timestamp_;
    OVLTransportMethod transportMethod_ = OVLTransportMethodUnspecified;
    OVLMediaType mediaType_ = OVLMediaTypeUnspecified;
    std::optional<std::string> itemID_;
    std::optional<URL> replyTo_;
    std::optional<URL> continueWith_;
    std::optional<std::string> sources_;
    std::optional<std::string> tags_;
    std::optional<std::string> keywords_;
    mutable std::optional<URLComponents> urlComponents_;
    mutable bool urlComponentsMade_ = false;
};

}  // namespace links
