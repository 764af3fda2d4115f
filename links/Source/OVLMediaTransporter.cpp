/*
 * Hands media to another app by building a URL with a descriptive query, leaving the payload on
 * the pasteboard or in the app-group container, and opening the URL. The opening calls that carry
 * a payload or parameters all run through one shared body, which stores the payload before it
 * opens anything and turns to the store when the app cannot take the URL. The receiving side takes
 * the payload back under the identifier found in the query. The default transport method, the
 * general pasteboard and the container are shared by all callers.
 */
#include "links/Source/OVLMediaTransporter.hpp"

#include <atomic>
#include <charconv>
#include <cstdio>

#include "links/Source/ItemIdentifier.hpp"
#include "links/Source/OVLConstants.hpp"
#include "links/Source/OVLDeploymentSettings.hpp"
#include "links/Source/OVLLog.hpp"
#include "links/Source/OVLMediaTransporterConstants.hpp"
#include "links/Source/URLMediaTransporter.hpp"
#include "platform/foundation/AppGroupContainers.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "platform/uikit/UIPasteboard.hpp"

namespace links {
namespace {

using platform::foundation::AppGroupContainers;
using platform::foundation::FileManager;
using platform::foundation::Value;
using platform::uikit::ApplicationURLOpening;
using platform::uikit::UIPasteboard;
using URL = OVLMediaTransporter::URL;

// Atomic, so hosts may read and set it from different threads. The GIF calls read it once each;
// openApp takes its method as an argument instead.
std::atomic<std::size_t> gDefaultTransportMethod{OVLTransportMethodPasteboard};

// Puts the default back on a platform reset, so a method set earlier does not carry over.
const platform::testing::ResetHook resetTransportMethod([] { gDefaultTransportMethod = OVLTransportMethodPasteboard; });

constexpr const char* kBrivelVersionProbeFormat = "bv-%d://";
constexpr int kBrivelVersionProbe = 173;

std::string key(std::string_view constant) { return std::string(constant); }

// Seconds since 1970 in plain decimal ("1700000000", never "1.7e+09", which a receiver reads as
// 1970) with "." as the decimal point whatever the locale: the shortest such text that reads back
// as the same double.
std::string timestampText(double seconds) {
    // The largest double has 309 digits before the point, and the smallest fractions need fewer
    // than 340 characters, so 400 is enough for either.
    char buffer[400];  // the longest finite double written out in full
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    // to_chars writes no terminating null, so the text is bounded by `end`.
    return std::string(buffer, end);
}

// An empty base passes through as empty, so several appends can follow each other and be checked
// once at the end.
std::optional<URL> appended(const std::optional<URL>& base, const platform::foundation::Dictionary& parameters) {
    return base ? ovl_urlByAppendingQueryParameters(*base, parameters) : std::nullopt;
}

std::string describe(const std::optional<URL>& url) { return url ? url->absoluteString() : "(none)"; }

// The file of a payload in the shared app group; `call` names the host's call in refusal lines.
std::optional<URL> appGroupFileAs(std::string_view call, const std::string& identifier) {
    // Checked before any path is built: the identifier may come from a received URL, and one like
    // "../x" would lead out of the container.
    if (!platform::foundation::FileManager::isPlainFileName(identifier)) {
        OVLLog::logRefusedCall(call, "the item identifier \"" + identifier + "\" is not a plain file name");
        return std::nullopt;
    }
    auto container = AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier(OVLOrvantaAppGroupIdentifier);
    if (!container) {
        OVLLog::log("OrvantaLinks: no container for app group " + key(OVLOrvantaAppGroupIdentifier));
        return std::nullopt;
    }
    // Only builds the address; whether a file exists there is left to the caller.
    return container->appendingPathComponent(identifier);
}

}  // namespace

std::size_t OVLMediaTransporter::transportMethod() { return gDefaultTransportMethod.load(); }

// Stores any number unchecked. A value other than 0, 1 or 2 shows up at the next GIF call with
// data, which logs it and leaves the payload unstored.
void OVLMediaTransporter::setTransportMethod(std::size_t method) { gDefaultTransportMethod.store(method); }

namespace {

// The body of every opening call; `call` names the one the host made in refusal lines.
bool openAppAs(std::string_view call, const std::optional<URL>& appURL, const std::optional<URL>& storeURL,
               const std::optional<std::string>& action, const std::optional<OVLMediaTransporter::Data>& data,
               OVLMediaType type, std::size_t method, const std::optional<std::string>& identifier,
               const std::optional<OVLMediaTransporter::Dictionary>& optionalParameters) {
    using T = OVLMediaTransporter;
    // The result is true only when the app URL itself was handed to the system. A refusal and a
    // turn to the store both give false.
    if (!appURL) {
        OVLLog::logRefusedCall(call, "no app URL was given; nothing opens");
        return false;
    }
    std::optional<URL> url = appURL;
    if (action) url = URL::fromString(appURL->absoluteString() + *action);
    // Without an action `url` is still the given app URL, so it can be empty here only when an
    // action was joined on; that is why *action may be read.
    if (!url) {
        OVLLog::logRefusedCall(call, "the app URL " + appURL->absoluteString() + " and the action \"" + *action +
                                         "\" make no URL; nothing opens");
        return false;
    }
    url = appended(url, T::defaultParametersDictionary());
    if (url && data) {
        // Chosen once, because the query and the stored payload must carry the same identifier for
        // the receiver to find the data.
        std::string itemID = identifier ? *identifier : ItemIdentifier::make();
        url = appended(url, T::extrasDictionaryForItemWithIdentifier(itemID, type, method));
        if (method == OVLTransportMethodUnspecified || method == OVLTransportMethodPasteboard) {
            // Clears the pasteboard first, so the payload becomes its only item.
            T::addItemToPasteboard(*data, itemID, true);
        } else if (method == OVLTransportMethodAppGroup) {
            // Returns nothing: a refused identifier or a failed write is logged there, and the
            // opening goes on.
            T::storeDataInAppGroup(*data, itemID);
        } else {
            // The app still opens, with a query that says "pasteboard", as receivers expect.
            OVLLog::logRefusedCall(call, "transport method " + std::to_string(method) +
                                             " is neither the pasteboard (0, 1) nor the app group (2); the data is not stored");
        }
    }
    if (url && optionalParameters) url = appended(url, *optionalParameters);
    // Catches a failure of any append above. By then the payload may already be stored, as that
    // happens between the appends.
    if (!url) {
        OVLLog::logRefusedCall(call, "the hand-over query cannot be added to " + appURL->absoluteString() + "; nothing opens");
        return false;
    }

    // The system is asked about the complete URL, the version check about the scheme of the app
    // URL alone. Both must agree, so an installed but older Brivel goes to the store as well.
    if (ApplicationURLOpening::canOpenURL(*url) && T::isLatestVersionInstalledForAppScheme(appURL->scheme())) {
        OVLLog::log("OrvantaLinks: should open app URL: " + url->absoluteString());
        ovl_open(*url);
        return true;
    }
    // Parks the full URL as text for an app installed later. Cleanup is off because a payload
    // placed above must stay beside it; the pasteboard then holds the link first and the payload
    // second.
    T::addItemToPasteboard(Value(url->absoluteString()), key(OVLPasteboardLinkItemIdentifier), false);
    // The caller's store page wins; the general store address is used when none was given.
    std::optional<URL> target = storeURL ? storeURL : T::appStoreURL();
    OVLLog::log("OrvantaLinks: failed to open app URL: " + url->absoluteString());
    OVLLog::log("OrvantaLinks: should open URL: " + describe(target));
    if (target) ovl_open(*target);
    return false;
}

}  // namespace

bool OVLMediaTransporter::openApp(const std::optional<URL>& appURL, const std::optional<URL>& storeURL,
                                  const std::optional<std::string>& action, const std::optional<Data>& data,
                                  OVLMediaType type, std::size_t method, const std::optional<std::string>& identifier,
                                  const std::optional<Dictionary>& optionalParameters) {
    return openAppAs("OVLMediaTransporter.openApp", appURL, storeURL, action, data, type, method, identifier,
                     optionalParameters);
}

// With no action and no data, nothing is stored and the query holds just the default parameters
// and the given ones. With no store page either, a failed opening leads to the general store
// address.
bool OVLMediaTransporter::openAppURL(const std::optional<URL>& url, const std::optional<Dictionary>& parameters) {
    return openAppAs("OVLMediaTransporter.openAppURL", url, std::nullopt, std::nullopt, std::nullopt, OVLMediaTypeUnspecified,
                     OVLTransportMethodUnspecified, std::nullopt, parameters);
}

// Uses the default transport method as it stands at the moment of the call. Without data the app
// opens with no item in the query.
bool OVLMediaTransporter::openGIFInOrvanta(const std::optional<Data>& data, const std::optional<std::string>& action,
                                           const std::optional<std::string>& identifier,
                                           const std::optional<Dictionary>& optionalParameters) {
    return openAppAs("OVLMediaTransporter.openGIFInOrvanta", orvantaURL(), orvantaStoreURL(), action, data, OVLMediaTypeGIF,
                     transportMethod(), identifier, optionalParameters);
}

// Works like the Orvanta call, but the version probe applies to this scheme, so it can end at the
// store page even when canOpenBrivel is true.
bool OVLMediaTransporter::openGIFInBrivel(const std::optional<Data>& data, const std::optional<std::string>& action,
                                          const std::optional<std::string>& identifier,
                                          const std::optional<Dictionary>& optionalParameters) {
    return openAppAs("OVLMediaTransporter.openGIFInBrivel", brivelURL(), brivelStoreURL(), action, data, OVLMediaTypeGIF,
                     transportMethod(), identifier, optionalParameters);
}

// Tamsel has no version probe: it is enough that the system can open the URL.
bool OVLMediaTransporter::openGIFInTamsel(const std::optional<Data>& data, const std::optional<std::string>& action,
                                          const std::optional<std::string>& identifier,
                                          const std::optional<Dictionary>& optionalParameters) {
    return openAppAs("OVLMediaTransporter.openGIFInTamsel", tamselURL(), tamselStoreURL(), action, data, OVLMediaTypeGIF,
                     transportMethod(), identifier, optionalParameters);
}

namespace {
// A URL that did not parse counts as one that cannot be opened.
bool canOpen(const std::optional<URL>& url) { return url && ApplicationURLOpening::canOpenURL(*url); }
}  // namespace

bool OVLMediaTransporter::canOpenOrvanta() { return canOpen(orvantaURL()); }
bool OVLMediaTransporter::canOpenBrivel() { return canOpen(brivelURL()); }
bool OVLMediaTransporter::canOpenTamsel() { return canOpen(tamselURL()); }
bool OVLMediaTransporter::canOpenQuorel() { return canOpen(quorelURL()); }

// Asks once and uses the answer for both the target and the result, so they cannot disagree. The
// result tells whether the app was chosen over its store page, not whether the opening succeeded.
bool OVLMediaTransporter::openQuorel() {
    bool installed = canOpenQuorel();
    auto target = installed ? quorelURL() : quorelStoreURL();
    if (target) ovl_open(*target);
    return installed;
}

std::string OVLMediaTransporter::sourceAppLocalizedName() { return platform::foundation::Sandbox::bundleName(); }
std::string OVLMediaTransporter::sourceAppBundleID() { return platform::foundation::Sandbox::bundleIdentifier(); }
std::string OVLMediaTransporter::sourceAppDisplayName() { return platform::foundation::Sandbox::bundleName(); }

OVLMediaTransporter::Dictionary OVLMediaTransporter::extrasDictionaryForItemWithIdentifier(const std::string& identifier,
                                                                                           OVLMediaType type,
                                                                                           std::size_t method) {
    Dictionary extras{
        {key(OVLParameterTransportMethodKey), Value(OVLMediaTransporterConstants::stringFromTransportMethod(method))},
        {key(OVLParameterItemIdentifierKey), Value(identifier)},
    };
    // A type without a MIME text leaves the parameter out instead of sending an empty one.
    if (auto mime = OVLMediaTransporterConstants::mimeTypeFromMediaType(type))
        extras[key(OVLParameterMediaTypeKey)] = Value(*mime);
    return extras;
}

// Built anew for each hand-over, so the timestamp is the time of the call. It travels as text from
// timestampText, not as a number.
OVLMediaTransporter::Dictionary OVLMediaTransporter::defaultParametersDictionary() {
    return Dictionary{
        {key(OVLParameterFireDateTimestampKey), Value(timestampText(platform::foundation::Date::now().timeIntervalSince1970))},
        {key(OVLParameterSourceAppBundleIdentifierKey), Value(sourceAppBundleID())},
        {key(OVLParameterSourceAppLocalizedNameKey), Value(sourceAppLocalizedName())},
    };
}

// Makes one item with a single representation, where the identifier serves as the pasteboard type;
// readers look it up by the same text.
void OVLMediaTransporter::addItemToPasteboard(const Value& object, const std::string& identifier, bool cleanupCurrentItems) {
    addItemsToPasteboard({PasteboardItem{{identifier, object}}}, cleanupCurrentItems);
}

void OVLMediaTransporter::addItemsToPasteboard(std::vector<PasteboardItem> items, bool cleanupCurrentItems) {
    auto& pasteboard = UIPasteboard::generalPasteboard();
    if (!cleanupCurrentItems) {
        // setItems replaces the whole content, so items to be kept are read first and put back
        // after the new ones: adding A to a pasteboard holding B gives A, B.
        auto current = pasteboard.items();
        items.insert(items.end(), std::make_move_iterator(current.begin()), std::make_move_iterator(current.end()));
    }
    // The local-only option keeps the content from being offered to the user's other devices. It
    // covers the whole list, kept items included.
    pasteboard.setItems(std::move(items), platform::uikit::PasteboardOptions{.localOnly = true});
}

void OVLMediaTransporter::storeDataInAppGroup(const Data& data, const std::string& identifier) {
    auto file = appGroupFileAs("OVLMediaTransporter.storeDataInAppGroup", identifier);
    if (!file) return;
    // The atomic write means a receiver finds either the complete payload or none, never half of
    // it.
    if (auto written = FileManager::writeAtomically(file->filePath(), data); !written) {
        OVLLog::log(written.error().description);
        return;
    }
    OVLLog::log("Stored item at path: " + file->absoluteString());
}

// Takes the payload of the first item that holds bytes under this identifier. An item with another
// kind of value there is passed over, and when nothing matches the pasteboard stays as it was.
std::optional<OVLMediaTransporter::Data> OVLMediaTransporter::dataWithPasteboardItemIdentifier(const std::string& identifier) {
    auto& pasteboard = UIPasteboard::generalPasteboard();
    for (const auto& item : pasteboard.items()) {
        auto it = item.find(identifier);
        if (it == item.end()) continue;
        if (auto data = it->second.asData()) {
            // Copied before the clearing, so the returned bytes do not depend on the item they
            // came from. The clearing removes everything on the pasteboard, so a second call finds
            // nothing.
            Data taken = *data;
            pasteboard.setItems({});
            return taken;
        }
    }
    return std::nullopt;
}

// Collects every readable link in pasteboard order and, unlike the data reader, leaves the
// pasteboard unchanged. Text that makes no URL is skipped.
std::vector<URL> OVLMediaTransporter::pasteboardURLsWithIdentifier(const std::string& identifier) {
    std::vector<URL> urls;
    for (const auto& item : UIPasteboard::generalPasteboard().items()) {
        auto it = item.find(identifier);
        if (it == item.end()) continue;
        std::optional<URL> url;
        // A link may lie there as bytes, text or a URL value. openAppAs parks it as text; the
        // other forms are accepted too.
        if (auto data = it->second.asData()) {
            url = URL::fromString(std::string(data->begin(), data->end()));
        } else if (auto text = it->second.asString()) {
            url = URL::fromString(*text);
        } else if (auto link = it->second.asURL()) {
            url = *link;
        }
        if (url) urls.push_back(std::move(*url));
    }
    return urls;
}

// Reads the payload and then deletes its file, so an item is normally handed out once.
std::optional<OVLMediaTransporter::Data> OVLMediaTransporter::dataWithAppGroupFileIdentifier(const std::string& identifier) {
    auto file = appGroupFileAs("OVLMediaTransporter.dataWithAppGroupFileIdentifier", identifier);
    if (!file) return std::nullopt;
    auto data = FileManager::readData(file->filePath());
    if (!data) {
        // Only what was read is removed, so a failed read never loses the payload.
        OVLLog::log(data.error().description);
        return std::nullopt;
    }
    // A failed removal is only logged, since the data is already in hand; the file then stays and
    // a later call would return it again.
    if (auto removed = FileManager::removeItem(file->filePath()); !removed) OVLLog::log(removed.error().description);
    return std::move(data).value();
}

// Gives the address without reading or deleting, so a result does not mean the file exists.
std::optional<URL> OVLMediaTransporter::appGroupFileURLWithIdentifier(const std::string& identifier) {
    return appGroupFileAs("OVLMediaTransporter.appGroupFileURLWithIdentifier", identifier);
}


std::optional<URL> OVLMediaTransporter::orvantaURL() { return URL::fromString("orvanta://"); }
// The path "share" is written out here and is separate from OVLShareActionKey; a change to one
// does not reach the other.
std::optional<URL> OVLMediaTransporter::orvantaShareURL() {
    auto base = orvantaURL();
    return base ? std::optional<URL>(base->appendingPathComponent("share")) : std::nullopt;
}
std::optional<URL> OVLMediaTransporter::orvantaStoreURL() { return appStoreURLWithID(OVL_ORVANTA_APP_STORE_ID); }

std::optional<URL> OVLMediaTransporter::brivelURL() { return URL::fromString("brivel://"); }
// The same holds for "editor" and OVLEditActionKey.
std::optional<URL> OVLMediaTransporter::brivelEditURL() {
    auto base = brivelURL();
    return base ? std::optional<URL>(base->appendingPathComponent("editor")) : std::nullopt;
}
std::optional<URL> OVLMediaTransporter::brivelStoreURL() { return appStoreURLWithID(OVL_BRIVEL_APP_STORE_ID); }

std::optional<URL> OVLMediaTransporter::tamselURL() { return URL::fromString("tamsel://"); }
std::optional<URL> OVLMediaTransporter::tamselStoreURL() { return appStoreURLWithID(OVL_TAMSEL_APP_STORE_ID); }

std::optional<URL> OVLMediaTransporter::quorelURL() { return URL::fromString("quorel://"); }
std::optional<URL> OVLMediaTransporter::quorelStoreURL() { return appStoreURLWithID(OVL_QUOREL_APP_STORE_ID); }

std::optional<URL> OVLMediaTransporter::appStoreURL() { return URL::fromString(OVLAppStoreURLString); }

// Joins the store address, "/app/id" and the number, so "1187654321" gives a URL ending in
// "/app/id1187654321".
std::optional<URL> OVLMediaTransporter::appStoreURLWithID(std::string_view identifier) {
    return URL::fromString(key(OVLAppStoreURLString) + "/app/id" + std::string(identifier));
}

// Every scheme but Brivel's passes at once. For Brivel the version is judged by whether the system
// can open the probe scheme; an installed copy that does not answer to it counts as too old.
bool OVLMediaTransporter::isLatestVersionInstalledForAppScheme(std::string_view scheme) {
    auto brivel = brivelURL();
    if (!brivel || scheme != brivel->scheme()) return true;
    char probe[32];
    // The probe takes 9 characters and the terminating null, well within the 32 bytes; snprintf
    // would cut a longer one short instead of overrunning.
    std::snprintf(probe, sizeof probe, kBrivelVersionProbeFormat, kBrivelVersionProbe);
    return canOpen(URL::fromString(probe));
}

}  // namespace links
