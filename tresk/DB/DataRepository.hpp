#pragma once
// The one store of events, headers and request reports. Turns an event call into an `Event`
// under an `EventHeader` shared by digest, serves the collectors, and decides when the entity
// files are written: at termination, on entering the background, and while in the background
// after each change (or after every change, with `afterEveryModification`).
//
// Threads: events and headers are used on the analytics queue, reports on the request
// reporter's thread, the lifecycle observers run on the posting (main) thread. Header lookup,
// header creation, event insertion and header removal are one step under the repository's lock.
//
// Full saves never run on the caller's thread except through `saveToDisk`: the background's
// saves are requests to the database's save queue, joined while one waits. Given the queue the
// events are stored on (`changesQueue`), lifecycle requests go through it, behind the changes
// already submitted there, so that one trip to the background gives one save; at termination
// the observer returns once everything stored before it is durable (bounded by the termination
// wait).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.hpp"
#include "tresk/DB/EventContext.hpp"
#include "tresk/DB/FileDatabase.hpp"
#include "tresk/DB/Protocols/EventStorage.hpp"
#include "tresk/DB/Protocols/RequestInfoStorage.hpp"
#include "tresk/DB/Protocols/SavableStorage.hpp"

namespace tresk {

class DataRepository final : public EventStorage,
                             public RequestInfoStorage,
                             public SavableStorage,
                             public std::enable_shared_from_this<DataRepository> {
public:
    enum class SavingBehavior : int {
        afterEveryModification = 0,  ///< every add and removal is followed by a save
        default_ = 1,                ///< only while the app is in the background
    };
    using EventContext = tresk::EventContext;
    /// The host app's bundle version, when it has one.
    using AppVersionProvider = std::function<std::optional<std::string>()>;

    /// Loads the files, then observes the application's lifecycle on `notificationCenter`.
    static std::shared_ptr<DataRepository> make(std::shared_ptr<FileDatabase> storage,
                                                std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter,
                                                SavingBehavior savingBehavior, bool isInBackground,
                                                AppVersionProvider appVersion,
                                                platform::dispatch::QueueRef changesQueue = nullptr);

    SavingBehavior savingBehavior() const { return savingBehavior_; }
    bool isInBackground() const { return isInBackground_.load(); }

    // EventStorage
    std::optional<platform::foundation::UUID> addEventName(
        const std::string& name, const std::string& sessionID,
        const std::optional<std::vector<platform::foundation::Dictionary>>& experiments,
        const std::optional<std::vector<std::string>>& segments, const platform::foundation::Dictionary& dataJSON,
        const EventContext& context) override;
    std::shared_ptr<EventHeader> fetchEventHeaderWithMD5(const std::string& md5) override;

    /// One event of a batch; its payload is the stored form already (compact JSON text of one
    /// object, "metadata" set for an automatic event).
    struct NewEvent {
        std::string name;
        platform::foundation::Data payload;
        double timestamp = 0;
        double duration = 0;
        Event::PayloadForm form = Event::PayloadForm::json;
    };
    /// What the events of a batch share: the fields their header is made of.
    struct NewEventsHeader {
        std::string sessionID;
        std::optional<std::vector<platform::foundation::Dictionary>> experiments;
        std::optional<std::vector<std::string>> segments;
        std::string countryCode;
        std::string languageCode;
        std::optional<std::int64_t> userId;
        bool operator==(const NewEventsHeader&) const = default;
    };
    /// Stores the events under one header in one step, in order, then applies the save rule
    /// once; as `addEventName` does for each. Returns their ids, or nothing when the header
    /// cannot be written as JSON (then none is stored; each is logged).
    std::vector<platform::foundation::UUID> addEvents(const NewEventsHeader& header, std::vector<NewEvent>& events);
    std::vector<std::shared_ptr<Event>> fetchEventsWith(const FetchParameters& parameters) override;
    void removeEventsWithIDs(const std::vector<platform::foundation::UUID>& ids) override;
    std::int64_t countOfPureEvents() override;
    std::int64_t countOfPureAttributes() override;
    std::int64_t countOfEvents() override;
    std::vector<std::shared_ptr<EventHeader>> fetchAllEventHeaders() override;
    void removeEventHeader(const std::shared_ptr<EventHeader>& header) override;
    void removeEventHeadersWithoutEvents() override;

    // RequestInfoStorage
    void addRequestInfoWith(const platform::foundation::Dictionary& report) override;
    std::vector<std::shared_ptr<RequestInfo>> fetchRequestInfosWith(const FetchParameters& parameters) override;
    void removeRequestInfosWithIDs(const std::vector<platform::foundation::UUID>& ids) override;
    std::int64_t countOfRequestInfos() override;

    // SavableStorage
    std::map<std::string, std::int64_t> sizesOnDiskInDedicatedDirectory() override;
    void cleanupFilesInTmpDirectory() override;
    void loadFromDisk() override;
    void saveToDisk() override;

    /// Returns once every change made so far is on disk in the journals; false when some could
    /// not be written yet (they stay queued and are tried again).
    bool flushJournal();
    /// A full save on the database's save queue, joined to one already waiting there.
    void requestSave();
    /// Returns once the full saves asked for in the background so far are done.
    void waitForRequestedSaves();

    // Lifecycle observers.
    void willTerminate();
    void didEnterBackground();
    void willEnterForeground();

    /// The canonical header JSON: compact, keys sorted at every level, "/" written as "\/".
    static platform::foundation::Result<std::string> headerJSON(const platform::foundation::Dictionary& headerMap);

    DataRepository(std::shared_ptr<FileDatabase> storage,
                   std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter,
                   SavingBehavior savingBehavior, bool isInBackground, AppVersionProvider appVersion,
                   platform::dispatch::QueueRef changesQueue = nullptr);

private:
    /// What an event's header is made of.
    struct HeaderFields : NewEventsHeader {
        std::optional<std::string> appVersion;
        bool operator==(const HeaderFields&) const = default;
    };
    struct CachedHeader {
        HeaderFields fields;
        std::shared_ptr<EventHeader> header;
    };
    /// The stored header for these fields, made and stored when there is none; none (logged)
    /// when the header cannot be written as JSON. Called under `headersMutex_`.
    std::shared_ptr<EventHeader> headerFor(const HeaderFields& fields, const std::string& eventName);

    void registerObservers();
    /// Events whose header is gone cannot be sent; deleting them would lose them. They stay
    /// stored and are held back from fetches, so a batch never reads past them.
    void holdBackEventsWithoutHeaders();
    /// Once per launch while any remain.
    void logHeaderlessEventsOnce();
    /// Saves when every change is to be saved or the app is in the background.
    void applySaveRule();

    const SavingBehavior savingBehavior_;
    std::atomic<bool> isInBackground_;
    const std::shared_ptr<FileDatabase> storage_;
    const std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter_;
    const AppVersionProvider appVersion_;
    const platform::dispatch::QueueRef changesQueue_;
    std::mutex headersMutex_;
    std::optional<CachedHeader> lastHeader_;  // guarded by headersMutex_
    std::vector<platform::foundation::ObserverRef> observers_;
    std::atomic<bool> headerlessLogged_{false};
};

}  // namespace tresk
