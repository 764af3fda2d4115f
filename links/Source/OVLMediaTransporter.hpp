#pragma once
// The sending side of a hand-over: opens one of the maker's apps with a hand-over URL, puts the
// media bytes on the general pasteboard or in the shared app-group container, and falls back to
// the app's store page (with the URL parked on the pasteboard) when the app cannot take it.
// Also the readers a receiving app takes the payload with.
//
// Everything runs synchronously on the caller's thread; the only state is the class-wide
// transport method, which any thread may read or change.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/Source/OVLMediaType.hpp"
#include "links/Source/OVLTransportMethod.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "links/Source/OVLExport.hpp"

namespace links {

class OVL_API OVLMediaTransporter {
public:
    using URL = platform::foundation::URL;
    using Data = platform::foundation::Data;
    using Dictionary = platform::foundation::Dictionary;
    using PasteboardItem = platform::foundation::Dictionary;

    /// The transport the openGIFIn... calls use (initially the pasteboard).
    static std::size_t transportMethod();
    static void setTransportMethod(std::size_t method);

    /// Opens `appURL` (with `action` appended to its text) carrying the hand-over query; with
    /// `data`, stores it by `method` under `identifier` (a fresh UUID when none). When the app
    /// cannot be opened or is too old, parks the URL on the pasteboard, opens `storeURL` (or the
    /// bare store) and returns false. Also false, with nothing stored or opened, when no valid
    /// hand-over URL can be made.
    static bool openApp(const std::optional<URL>& appURL, const std::optional<URL>& storeURL,
                        const std::optional<std::string>& action, const std::optional<Data>& data, OVLMediaType type,
                        std::size_t method, const std::optional<std::string>& identifier,
                        const std::optional<Dictionary>& optionalParameters);
    static bool openAppURL(const std::optional<URL>& url, const std::optional<Dictionary>& parameters);

    static bool openGIFInOrvanta(const std::optional<Data>& data, const std::optional<std::string>& action,
                                 const std::optional<std::string>& identifier,
                                 const std::optional<Dictionary>& optionalParameters);
    static bool openGIFInBrivel(const std::optional<Data>& data, const std::optional<std::string>& action,
                                const std::optional<std::string>& identifier,
                                const std::optional<Dictionary>& optionalParameters);
    static bool openGIFInTamsel(const std::optional<Data>& data, const std::optional<std::string>& action,
                                const std::optional<std::string>& identifier,
                                const std::optional<Dictionary>& optionalParameters);

    static bool canOpenOrvanta();
    static bool canOpenBrivel();
    static bool canOpenTamsel();
    static bool canOpenQuorel();
    /// Opens the colour app, or its store page when it is not installed; returns canOpenQuorel().
    static bool openQuorel();

    static std::string sourceAppLocalizedName();
    static std::string sourceAppBundleID();
    static std::string sourceAppDisplayName();

    /// {"transport-method", "file-key", "content-type"} of an attached item.
    static Dictionary extrasDictionaryForItemWithIdentifier(const std::string& identifier, OVLMediaType type,
                                                            std::size_t method);
    /// {"timestamp", "source-app-package", "source-app-localized-name"}.
    static Dictionary defaultParametersDictionary();

    static void addItemToPasteboard(const platform::foundation::Value& object, const std::string& identifier,
                                    bool cleanupCurrentItems);
    /// Sets `items` local-only; without cleanup the current items follow them.
    static void addItemsToPasteboard(std::vector<PasteboardItem> items, bool cleanupCurrentItems);
    /// Writes `data` as the container file named `identifier`; failures are logged.
    static void storeDataInAppGroup(const Data& data, const std::string& identifier);

    /// The first pasteboard data under `identifier`; taking it clears the pasteboard.
    static std::optional<Data> dataWithPasteboardItemIdentifier(const std::string& identifier);
    /// Every pasteboard value under `identifier` that reads as a URL, in item order.
    static std::vector<URL> pasteboardURLsWithIdentifier(const std::string& identifier);
    /// The container file named `identifier`, removed once it has been read.
    static std::optional<Data> dataWithAppGroupFileIdentifier(const std::string& identifier);
    /// None when the container is missing or `identifier` is not one plain file name.
    static std::optional<URL> appGroupFileURLWithIdentifier(const std::string& identifier);

    static std::optional<URL> orvantaURL();
    static std::optional<URL> orvantaShareURL();
    static std::optional<URL> orvantaStoreURL();
    static std::optional<URL> brivelURL();
    static std::optional<URL> brivelEditURL();
    static std::optional<URL> brivelStoreURL();
    static std::optional<URL> tamselURL();
    static std::optional<URL> tamselStoreURL();
    static std::optional<URL> quorelURL();
    static std::optional<URL> quorelStoreURL();
    static std::optional<URL> appStoreURL();
    static std::optional<URL> appStoreURLWithID(std::string_view identifier);

    /// The GIF app must also answer its version probe; every other app passes.
    static bool isLatestVersionInstalledForAppScheme(std::string_view scheme);
};

}  // namespace links
