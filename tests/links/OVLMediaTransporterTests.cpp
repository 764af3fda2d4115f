/*
 * Plays both ends of a media hand-over in one process. A sender stores a payload on the general
 * pasteboard or in the shared app-group folder and opens a URL that carries an action and the
 * item's name; the receiver then fetches the payload by that name. When the target app can't take
 * a GIF link, the link is parked on the pasteboard in front of the payload and a store page opens
 * instead. Pasteboard, installed apps, opened URLs and the transport method are process-wide, so a
 * test installs the apps it needs before it opens anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "links/Source/OVLMediaTransporter.hpp"
#include "links/Source/OVLMediaTransporterLink.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "tests/links/LinksFixture.hpp"

using links::OVLMediaTransporter;
using platform::foundation::AppGroupContainers;
using platform::foundation::Data;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::foundation::Value;
using platform::uikit::ApplicationURLOpening;
using platform::uikit::PasteboardItem;
using platform::uikit::UIPasteboard;

namespace {

// Pasteboard type under which a link is parked. Tests use it both as a key into raw items and as
// the argument of pasteboardURLsWithIdentifier.
const std::string kLinkType(links::OVLPasteboardLinkItemIdentifier);

// Reduces the recorded openings to their URL text, oldest first, so back() is the latest one.
// Failed attempts don't appear in it.
std::vector<std::string> openedURLs() {
    std::vector<std::string> texts;
    for (const auto& o : ApplicationURLOpening::openedURLs()) texts.push_back(o.url.absoluteString());
    return texts;
}

}  // namespace

// The tests count on a start with an empty pasteboard, no opened URLs and no target app installed;
// many of them compare whole lists, which leftovers from another test would break.
class OVLMediaTransporterTests : public linkstest::LinksFixture {
protected:
    UIPasteboard& pasteboard() { return UIPasteboard::generalPasteboard(); }
};

// With no app installed the call returns false, yet it has still stored the GIF, parked the link
// and opened a page. False means only that the app itself did not open.
TEST_F(OVLMediaTransporterTests, AMissingAppParksTheLinkInFrontOfThePayloadAndOpensItsStorePage) {
    const Data gif{'G', 'I', 'F'};
    EXPECT_FALSE(OVLMediaTransporter::openGIFInTamsel(gif, std::string("preview"), std::string("item"), std::nullopt));

    auto items = pasteboard().items();
    // Fatal on a wrong count, because both items are indexed below.
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[0].count(kLinkType));
    // The payload is an item of its own with the identifier as its only type, which is what lets
    // the receiver look it up by name.
    EXPECT_EQ(items[1], (PasteboardItem{{"item", Value(gif)}}));
    // Local-only content is not offered to the user's other devices through Handoff.
    EXPECT_TRUE(pasteboard().localOnly());

    auto parked = OVLMediaTransporter::pasteboardURLsWithIdentifier(kLinkType);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(parked[0].absoluteString().starts_with("tamsel://preview?"));
    // One entry, not two: the app URL that failed is logged but not recorded as opened.
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{OVLMediaTransporter::tamselStoreURL()->absoluteString()}));
    // The failed attempt is logged before the store page. Building the expected text from the
    // parked URL also shows that the link parked is exactly the one that was tried.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"OrvantaLinks: failed to open app URL: " + parked[0].absoluteString(),
                                                     "OrvantaLinks: should open URL: " + OVLMediaTransporter::tamselStoreURL()->absoluteString()}));

    // The parked link is a hand-over URL like any other.
    auto link = links::OVLMediaTransporterLink::linkWithURL(parked[0]);
    EXPECT_EQ(link.action(), "preview");
    EXPECT_EQ(link.itemID(), "item");
    // Has to come last: taking the payload clears the whole pasteboard, the parked link included.
    EXPECT_EQ(OVLMediaTransporter::dataWithPasteboardItemIdentifier(*link.itemID()), gif);
}

// Being able to open Brivel is not enough to send it a GIF. The app must also claim a second
// scheme, bv-173, which stands for a recent enough version; without it the sender treats the app
// as missing.
TEST_F(OVLMediaTransporterTests, TheGIFAppMustAnswerItsVersionProbe) {
    ApplicationURLOpening::installApp({"com.example.brivel", {"brivel"}});
    EXPECT_TRUE(OVLMediaTransporter::canOpenBrivel());
    EXPECT_FALSE(OVLMediaTransporter::isLatestVersionInstalledForAppScheme("brivel"));
    // Orvanta is not installed here and the answer is still true, so this check says nothing about
    // whether an app is present.
    EXPECT_TRUE(OVLMediaTransporter::isLatestVersionInstalledForAppScheme("orvanta"));

    pasteboard().setString("the user's clipboard");
    // No GIF is passed, so there is no payload to store and whatever the pasteboard holds is kept.
    EXPECT_FALSE(OVLMediaTransporter::openGIFInBrivel(std::nullopt, std::string("editor"), std::nullopt, std::nullopt));
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{OVLMediaTransporter::brivelStoreURL()->absoluteString()}));
    auto items = pasteboard().items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].count(kLinkType));
    // The user's text survives and only moves behind the parked link.
    EXPECT_EQ(items[1].begin()->second, Value("the user's clipboard"));

    // The same bundle identifier now claims both schemes, so the probe is answered and the link
    // goes to the app.
    ApplicationURLOpening::installApp({"com.example.brivel", {"brivel", "bv-173"}});
    EXPECT_TRUE(OVLMediaTransporter::openGIFInBrivel(std::nullopt, std::string("editor"), std::nullopt, std::nullopt));
    EXPECT_TRUE(openedURLs().back().starts_with("brivel://editor?"));
}

// The second argument is the store page to fall back on. When it is empty the general store URL
// opens, and the result is still false because the app did not.
TEST_F(OVLMediaTransporterTests, WithoutAStorePageTheBareStoreOpens) {
    EXPECT_FALSE(OVLMediaTransporter::openAppURL(URL::fromString("unknown://"), std::nullopt));
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{std::string(links::OVLAppStoreURLString)}));
}

// The setter changes a process-wide default that later openGIF calls pick up without being told.
// It starts as the pasteboard.
TEST_F(OVLMediaTransporterTests, TheClassWideMethodChoosesWhereGIFsGo) {
    ApplicationURLOpening::installApp({"com.orvanta.orvanta", {"orvanta"}});
    EXPECT_EQ(OVLMediaTransporter::transportMethod(), links::OVLTransportMethodPasteboard);
    OVLMediaTransporter::setTransportMethod(links::OVLTransportMethodAppGroup);
    EXPECT_TRUE(OVLMediaTransporter::openGIFInOrvanta(Data{5, 6}, std::nullopt, std::string("g"), std::nullopt));
    // The method travels in the link, since the receiver has to know which of the two places to
    // read.
    EXPECT_NE(openedURLs().back().find("transport-method=appgroup"), std::string::npos);
    // Sending through the app group leaves the user's clipboard alone.
    EXPECT_TRUE(pasteboard().items().empty());
    EXPECT_EQ(OVLMediaTransporter::dataWithAppGroupFileIdentifier("g"), (Data{5, 6}));
}

// 1 + i % 2 alternates between 1 and 2 while another thread reads, so any third value would mean a
// read had seen something that was never set.
TEST_F(OVLMediaTransporterTests, TheTransportMethodCanChangeWhileOthersReadIt) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            auto m = OVLMediaTransporter::transportMethod();
            EXPECT_TRUE(m == 1 || m == 2);
        }
    });
    for (int i = 0; i < 10000; ++i) OVLMediaTransporter::setTransportMethod(1 + i % 2);
    // Must come before join(), or the reader would never leave its loop. The join in turn has to
    // happen while stop is still alive, because the thread holds it by reference.
    stop = true;
    reader.join();
}

// The lookup needs both the right type and a value that is bytes. Of the four items the first has
// the type but holds text, the second holds bytes under another type, and the third is the first
// full match, so {2, 3} is returned.
TEST_F(OVLMediaTransporterTests, ThePasteboardPayloadIsTakenOnceAndTakingItClearsThePasteboard) {
    pasteboard().setItems({{{"id", Value("text, not data")}}, {{"other", Value(Data{1})}}, {{"id", Value(Data{2, 3})}},
                           {{"id", Value(Data{4})}}});
    EXPECT_FALSE(OVLMediaTransporter::dataWithPasteboardItemIdentifier("missing"));
    // A miss must not clear anything, or a wrong identifier would cost the user the clipboard.
    EXPECT_EQ(pasteboard().numberOfItems(), 4u);
    EXPECT_EQ(OVLMediaTransporter::dataWithPasteboardItemIdentifier("id"), (Data{2, 3}));
    // A hit clears every item, even the unrelated one and the second match {4}, which is why
    // asking for the same identifier again finds nothing.
    EXPECT_TRUE(pasteboard().items().empty());
    EXPECT_FALSE(OVLMediaTransporter::dataWithPasteboardItemIdentifier("id"));
}

// Of the four items, the second does not parse as a URL and the third has another type. The first,
// as text, and the fourth, as the same characters in bytes, both give the good URL, in pasteboard
// order.
TEST_F(OVLMediaTransporterTests, ParkedURLsAreReadFromTextOrBytesAndBadOnesSkipped) {
    std::string good = "orvanta://editor?file-key=a";
    pasteboard().setItems({{{kLinkType, Value(good)}},
                           {{kLinkType, Value("not a url")}},
                           {{"elsewhere", Value("orvanta://x")}},
                           {{kLinkType, Value(Data(good.begin(), good.end()))}}});
    auto urls = OVLMediaTransporter::pasteboardURLsWithIdentifier(kLinkType);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].absoluteString(), good);
    EXPECT_EQ(urls[1].absoluteString(), good);
    // Reading links only looks: unlike taking a payload, it leaves the pasteboard as it was.
    EXPECT_EQ(pasteboard().numberOfItems(), 4u);
}

TEST_F(OVLMediaTransporterTests, AnAppGroupFileIsReadOnceAndThenRemoved) {
    Data video(4096);
    // The cast keeps the low eight bits, so i = 37 gives 259 and is stored as 3. Over 4096 bytes
    // every byte value occurs, zero included, so a read that stopped at a zero byte would show.
    for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<std::uint8_t>(i * 7);
    OVLMediaTransporter::storeDataInAppGroup(video, "clip");
    auto file = OVLMediaTransporter::appGroupFileURLWithIdentifier("clip");
    ASSERT_TRUE(file);
    // The file lies directly in the group's folder, with no folder in between.
    EXPECT_EQ(std::filesystem::path(file->filePath()).parent_path(),
              platform::foundation::Sandbox::appGroupsRoot() / std::string(links::OVLOrvantaAppGroupIdentifier));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Stored item at path: " + file->absoluteString()}));

    // Drops the line written by the store, so that what follows counts only lines from reading.
    log_->clear();
    EXPECT_EQ(OVLMediaTransporter::dataWithAppGroupFileIdentifier("clip"), video);
    EXPECT_TRUE(logLines().empty());
    // A successful read deletes the file, so the second read below fails and logs one line.
    EXPECT_FALSE(FileManager::fileExists(file->filePath()));

    EXPECT_FALSE(OVLMediaTransporter::dataWithAppGroupFileIdentifier("clip"));
    EXPECT_EQ(logLines().size(), 1u);
}

// The file may be removed only after its bytes are in hand; otherwise a passing read error would
// lose the payload for good.
TEST_F(OVLMediaTransporterTests, AFailedReadKeepsTheFile) {
    OVLMediaTransporter::storeDataInAppGroup(Data{1, 2}, "keep");
    auto file = OVLMediaTransporter::appGroupFileURLWithIdentifier("keep");
    // Only reads fail and every other operation goes ahead. A removal would therefore have
    // succeeded, and the file surviving shows that none was tried.
    FileManager::setFaultInjector([](FileManager::Operation op, const FileManager::Path&) -> std::optional<platform::foundation::Error> {
        if (op == FileManager::Operation::Read) return platform::foundation::Error::make("test", 5, "device busy");
        return std::nullopt;
    });
    EXPECT_FALSE(OVLMediaTransporter::dataWithAppGroupFileIdentifier("keep"));
    EXPECT_EQ(logLines().back(), "device busy");
    // Faults stay in force until the injector is taken away, so this has to precede the retry.
    FileManager::setFaultInjector(nullptr);
    EXPECT_EQ(OVLMediaTransporter::dataWithAppGroupFileIdentifier("keep"), (Data{1, 2}));
}

// An identifier is used as a file name inside the container, so anything that is empty, names a
// folder, holds a separator or holds a NUL is refused by all three calls: locating, storing and
// reading.
TEST_F(OVLMediaTransporterTests, IdentifiersThatAreNotOneFileNameReachNoFile) {
    // A file beside the container that "../victim" would name.
    auto victim = platform::foundation::Sandbox::appGroupsRoot() / "victim";
    ASSERT_TRUE(FileManager::createDirectory(victim.parent_path()));
    ASSERT_TRUE(FileManager::writeAtomically(victim, std::string_view("precious")));
    // The last entry is given its length of 3 because a plain C string would end at the NUL and
    // become the valid name x.
    for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("../victim"),
                           std::string("a/b"), std::string("/etc/passwd"), std::string("x\0y", 3)}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(OVLMediaTransporter::appGroupFileURLWithIdentifier(id));
        OVLMediaTransporter::storeDataInAppGroup(Data{6, 6, 6}, id);
        EXPECT_FALSE(OVLMediaTransporter::dataWithAppGroupFileIdentifier(id));
    }
    // If the identifier had been joined to the container path unchecked, the store or the read
    // would have overwritten or removed this file.
    EXPECT_EQ(*FileManager::readData(victim), (Data{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    auto container = AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier(links::OVLOrvantaAppGroupIdentifier);
    // Nothing was written under a shortened or altered name either.
    EXPECT_TRUE(FileManager::contentsOfDirectory(container->filePath())->empty());
}

TEST_F(OVLMediaTransporterTests, WithoutTheGroupEntitlementTheWriteIsLoggedAndTheLinkStillOpens) {
    // With no entitled group there is no container to write to, so storing must fail.
    AppGroupContainers::setEntitledGroups({});
    ApplicationURLOpening::installApp({"com.orvanta.orvanta", {"orvanta"}});
    EXPECT_TRUE(OVLMediaTransporter::openApp(OVLMediaTransporter::orvantaURL(), std::nullopt, std::nullopt, Data{1},
                                             links::OVLMediaTypeImage, links::OVLTransportMethodAppGroup,
                                             std::string("x"), std::nullopt));
    // The link still names the app group although nothing was stored there. A receiver must be
    // ready to find no data, as the last check shows.
    EXPECT_NE(openedURLs().back().find("transport-method=appgroup"), std::string::npos);
    // The failed write is the first line, since storing comes before opening.
    EXPECT_NE(logLines().front().find("no container"), std::string::npos);
    EXPECT_FALSE(OVLMediaTransporter::dataWithAppGroupFileIdentifier("x"));
}

TEST_F(OVLMediaTransporterTests, OlderSystemsOpenWithTheOlderCall) {
    ApplicationURLOpening::installApp({"com.orvanta.orvanta", {"orvanta"}});
    // 9.3.5 lies below the boundary and 10.0.0 exactly on it: the call that takes options is used
    // from 10.0.0 on.
    ApplicationURLOpening::setSystemVersion({9, 3, 5});
    EXPECT_TRUE(OVLMediaTransporter::openAppURL(OVLMediaTransporter::orvantaURL(), std::nullopt));
    ApplicationURLOpening::setSystemVersion({10, 0, 0});
    EXPECT_TRUE(OVLMediaTransporter::openAppURL(OVLMediaTransporter::orvantaURL(), std::nullopt));
    auto opened = ApplicationURLOpening::openedURLs();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_FALSE(opened[0].withOptions);
    EXPECT_TRUE(opened[1].withOptions);
}

// Quorel is only opened, with no data for it. The URL therefore has no query, and a missing app
// leads to its store page without a parked link or a log line.
TEST_F(OVLMediaTransporterTests, TheColourAppOpensOrItsStorePageWithoutQueryOrParking) {
    EXPECT_FALSE(OVLMediaTransporter::canOpenQuorel());
    EXPECT_FALSE(OVLMediaTransporter::openQuorel());
    ApplicationURLOpening::installApp({"com.example.quorel", {"quorel"}});
    EXPECT_TRUE(OVLMediaTransporter::openQuorel());
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{OVLMediaTransporter::quorelStoreURL()->absoluteString(), "quorel://"}));
    EXPECT_TRUE(pasteboard().items().empty());
    EXPECT_TRUE(logLines().empty());
}

// Installed and missing apps alternate in the order of the checks, so one that asked for its
// neighbour's scheme would give the wrong answer.
TEST_F(OVLMediaTransporterTests, EachCheckAsksForItsOwnApp) {
    ApplicationURLOpening::installApp({"com.orvanta.orvanta", {"orvanta"}});
    ApplicationURLOpening::installApp({"com.example.tamsel", {"tamsel"}});
    EXPECT_TRUE(OVLMediaTransporter::canOpenOrvanta());
    EXPECT_FALSE(OVLMediaTransporter::canOpenBrivel());
    EXPECT_TRUE(OVLMediaTransporter::canOpenTamsel());
    EXPECT_FALSE(OVLMediaTransporter::canOpenQuorel());
}

// Each call the library refuses writes one line, "<call> refused: <reason>", and stores nothing.
TEST_F(OVLMediaTransporterTests, EachRefusedCallLogsOneLineAndStoresNothing) {
    // Installed so that a refusal can't be confused with a missing app.
    ApplicationURLOpening::installApp({"com.orvanta.orvanta", {"orvanta"}});
    // Asked for up front so that the folder exists and can be listed after each row.
    auto container = AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier(links::OVLOrvantaAppGroupIdentifier);
    ASSERT_TRUE(container);
    // One refused call. The call checks its own return value, line is the exact first log line,
    // and opens marks a refusal that covers only the data, not the link.
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string line;
        bool opens;  // the app opens all the same
    };
    // Declared before the rows because their lambdas hold it by reference and run later.
    const Data gif{'G', 'I', 'F'};
    const std::vector<Row> rows = {
        {"no app URL", [] { EXPECT_FALSE(OVLMediaTransporter::openAppURL(std::nullopt, std::nullopt)); },
         "OVLMediaTransporter.openAppURL refused: no app URL was given; nothing opens", false},
        {"an action that makes no URL",
         [&] { EXPECT_FALSE(OVLMediaTransporter::openGIFInOrvanta(gif, std::string("edit or"), std::nullopt, std::nullopt)); },
         "OVLMediaTransporter.openGIFInOrvanta refused: the app URL orvanta:// and the action \"edit or\" make no URL; "
         "nothing opens",
         false},
        {"a transport method past the app group",
         [&] {
             // Returns true: method 5 stops the storing, but the link still opens.
             EXPECT_TRUE(OVLMediaTransporter::openApp(OVLMediaTransporter::orvantaURL(), std::nullopt, std::nullopt, gif,
                                                      links::OVLMediaTypeGIF, 5, std::string("item"), std::nullopt));
         },
         "OVLMediaTransporter.openApp refused: transport method 5 is neither the pasteboard (0, 1) nor the app group (2); "
         "the data is not stored",
         true},
        {"a stored item named with a path", [&] { OVLMediaTransporter::storeDataInAppGroup(gif, "../item"); },
         "OVLMediaTransporter.storeDataInAppGroup refused: the item identifier \"../item\" is not a plain file name", false},
        {"a read item named with a path",
         [] { EXPECT_FALSE(OVLMediaTransporter::dataWithAppGroupFileIdentifier("a/b")); },
         "OVLMediaTransporter.dataWithAppGroupFileIdentifier refused: the item identifier \"a/b\" is not a plain file name",
         false},
        {"a file URL of no name", [] { EXPECT_FALSE(OVLMediaTransporter::appGroupFileURLWithIdentifier("")); },
         "OVLMediaTransporter.appGroupFileURLWithIdentifier refused: the item identifier \"\" is not a plain file name",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log_->clear();
        pasteboard().setItems({});
        // Openings pile up over the rows, so each row is judged by the difference.
        const std::size_t openedBefore = openedURLs().size();

        row.call();

        auto lines = logLines();
        // Fatal because front() on an empty vector is undefined. It ends the whole test, so the
        // rows after a silent one do not run.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), row.line);
        EXPECT_EQ(lines.size(), row.opens ? 2u : 1u);  // an opening adds its own "should open" line
        EXPECT_TRUE(pasteboard().items().empty());
        EXPECT_TRUE(FileManager::contentsOfDirectory(container->filePath())->empty());
        EXPECT_EQ(openedURLs().size(), openedBefore + (row.opens ? 1 : 0));
    }
}
