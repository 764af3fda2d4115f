/*
 * Parses a hand-over URL into typed properties as soon as a link is constructed, walking the query
 * items once. The URL components and the name-to-value dictionary are cached on first use, and
 * const readers fill those caches, so even reading changes the object. The properties, the
 * components and the dictionary are separate copies: changing one does not refresh the others.
 * mapValues() is the way to push dictionary values back into the four mapped properties.
 */
#include "links/Source/OVLMediaTransporterLink.hpp"

#include <charconv>
#include <cmath>

#include "links/Source/OVLConstants.hpp"
#include "links/Source/OVLLog.hpp"
#include "links/Source/OVLMediaTransporterConstants.hpp"

namespace links {
namespace {

using platform::foundation::Date;

// The sender writes "." as the decimal point whatever its locale, so the receiver reads it the
// same way whatever its own; unreadable text counts as 0, that is 1970.
Date dateFromTimestamp(const std::optional<std::string>& text) {
    double seconds = 0;
    if (text && !text->empty()) {
        const char* begin = text->data();
        const char* end = begin + text->size();
        auto [ptr, ec] = std::from_chars(begin, end, seconds);
        // The whole text must be one finite number. "12.5x" stops before the x and "1,5" at the
        // comma, so both give 0; from_chars also accepts "inf" and "nan", which the last test
        // rejects.
        if (ec != std::errc() || ptr != end || !std::isfinite(seconds)) seconds = 0;
    }
    return Date{seconds};
}

std::optional<platform::foundation::URL> urlFrom(const std::optional<std::string>& text) {
    return text ? platform::foundation::URL::fromString(*text) : std::nullopt;
}

}  // namespace

OVLMediaTransporterLink OVLMediaTransporterLink::linkWithURL(std::optional<URL> url) {
    return OVLMediaTransporterLink(std::move(url));
}

// Extraction runs in the body, once every member has its initial value, because it writes the
// properties and fills the components cache.
OVLMediaTransporterLink::OVLMediaTransporterLink(std::optional<URL> url) : url_(std::move(url)) { extractParametersFromURL(); }

void OVLMediaTransporterLink::extractParametersFromURL() {
    const auto& components = urlComponents();
    if (!components) return;
    auto items = components->queryItems();
    if (!items) return;
    // Items are applied in query order, so the last of several with the same name wins. One
    // without a value still counts: it clears a text property and sets a timestamp of 1970.
    // Unknown names are skipped without a log entry.
    for (const auto& item : *items) {
        const auto& name = item.name;
        const auto& value = item.value;
        if (name == OVLParameterSourceAppBundleIdentifierKey) {
            sourceAppBundleID_ = value;
        } else if (name == OVLParameterSourceAppLocalizedNameKey) {
            sourceAppLocalizedName_ = value;
        } else if (name == OVLParameterFireDateTimestampKey) {
            timestamp_ = dateFromTimestamp(value);
        } else if (name == OVLParameterTransportMethodKey) {
            transportMethod_ = OVLMediaTransporterConstants::transportMethodFromString(value);
        } else if (name == OVLParameterItemIdentifierKey) {
            itemID_ = value;
        } else if (name == OVLParameterMediaTypeKey) {
            mediaType_ = OVLMediaTransporterConstants::mediaTypeFromMIMEType(value);
        } else if (name == OVLParameterReplyToKey) {
            replyTo_ = urlFrom(value);
        } else if (name == OVLParameterContinueWithKey) {
            continueWith_ = urlFrom(value);
        } else if (name == OVLParameterHasWatermarkKey) {
            // Only the exact text "true" switches the flag on; "1", "TRUE" or a missing value
            // gives false.
            hasWatermark_ = value == "true";
        } else if (name == OVLParameterSourcesKey) {
            sources_ = value;
        } else if (name == OVLParameterTagsKey) {
            tags_ = value;
        } else if (name == OVLParameterKeywordsKey) {
            keywords_ = value;
        } else if (name == OVLParameterIsStickerKey) {
            sticker_ = value == "true";
        }
    }
}

const OVLMediaTransporterLink::Parameters& OVLMediaTransporterLink::parametersDictionary() const {
    // Built once and then kept, so components set after the first call no longer reach it.
    if (!parametersDictionary_) {
        Parameters parameters;
        const auto& components = urlComponents();
        if (auto items = components ? components->queryItems() : std::nullopt) {
            for (const auto& item : *items) {
                if (item.value) {
                    parameters[item.name] = *item.value;
                } else {
                    // With a=1&a the name ends up absent, while a=1&a&a=2 leaves 2.
                    parameters.erase(item.name);
                }
            }
        }
        parametersDictionary_ = std::move(parameters);
    }
    return *parametersDictionary_;
}

const std::optional<OVLMediaTransporterLink::URLComponents>& OVLMediaTransporterLink::urlComponents() const {
    // A separate flag is needed because empty components are a valid result, both for a link
    // without a URL and after setUrlComponents() with none.
    if (!urlComponentsMade_) {
        if (url_) urlComponents_ = URLComponents(*url_);
        urlComponentsMade_ = true;
    }
    return urlComponents_;
}

// Affects action() at once, but url() and the parsed properties stay as they were. For mapValues()
// to see the new query, call this before anything has read parametersDictionary().
void OVLMediaTransporterLink::setUrlComponents(std::optional<URLComponents> components) {
    urlComponents_ = std::move(components);
    urlComponentsMade_ = true;
}

std::optional<std::string> OVLMediaTransporterLink::action() const {
    const auto& components = urlComponents();
    return components ? components->host() : std::nullopt;
}

double OVLMediaTransporterLink::timeIntervalSinceFireDate() const {
    // A missing timestamp gives the same 0 as one made this instant; timestamp() tells them apart.
    if (!timestamp_) return 0;
    // The absolute value hides direction: a sender clock 30 seconds ahead gives 30, just like a
    // link 30 seconds old.
    return std::fabs(timestamp_->timeIntervalSince(Date::now()));
}

const std::map<std::string, std::string, std::less<>>& OVLMediaTransporterLink::keyMapper() {
    // Each property name on the right must be one setValueForKey() knows, or mapValues() only logs
    // it.
    static const std::map<std::string, std::string, std::less<>> mapper{
        {std::string(OVLParameterSourceAppBundleIdentifierKey), "sourceAppBundleID"},
        {std::string(OVLParameterTransportMethodKey), "transportMethod"},
        {std::string(OVLParameterItemIdentifierKey), "itemID"},
        {std::string(OVLParameterMediaTypeKey), "mediaType"},
    };
    return mapper;
}

void OVLMediaTransporterLink::mapValues() {
    const auto& parameters = parametersDictionary();
    for (const auto& [queryName, property] : keyMapper()) {
        auto it = parameters.find(queryName);
        // A name absent from the query is passed on as none, which clears the two text properties
        // and resets transport method and media type to unspecified, overwriting values set by
        // hand.
        setValueForKey(it == parameters.end() ? std::nullopt : std::optional<std::string>(it->second), property);
    }
}

void OVLMediaTransporterLink::setValueForKey(const std::optional<std::string>& value, std::string_view key) {
    if (key == "transportMethod") {
        transportMethod_ = OVLMediaTransporterConstants::transportMethodFromString(value);
    } else if (key == "hasWatermark") {
        hasWatermark_ = value == "true";
    } else if (key == "mediaType") {
        mediaType_ = OVLMediaTransporterConstants::mediaTypeFromMIMEType(value);
    } else if (key == "sticker") {
        // A missing value keeps the current flag here, whereas the watermark branch turns it to
        // false.
        if (value) sticker_ = *value == "true";
    } else if (key == "sourceAppBundleID") {
        sourceAppBundleID_ = value;
    } else if (key == "sourceAppLocalizedName") {
        sourceAppLocalizedName_ = value;
    } else if (key == "itemID") {
        itemID_ = value;
    } else if (key == "sources") {
        sources_ = value;
    } else if (key == "tags") {
        tags_ = value;
    } else if (key == "keywords") {
        keywords_ = value;
    } else if (key == "replyTo") {
        replyTo_ = urlFrom(value);
    } else if (key == "continueWith") {
        continueWith_ = urlFrom(value);
    } else if (key == "timestamp") {
        // None clears the date here, unlike a timestamp item without a value in the URL, which
        // gives 1970.
        timestamp_ = value ? std::optional<Date>(dateFromTimestamp(value)) : std::nullopt;
    } else {
        OVLLog::log("OrvantaLinks: a link has no property \"" + std::string(key) + "\"; value ignored");
    }
}

}  // namespace links
