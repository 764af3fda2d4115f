// ovlinks-demo: two apps on one simulated device hand media over. With no arguments this process
// plays the sending app; the device launches the receiving app - this same program with
// "--receive URL --out FILE" - in a process of its own for each hand-over URL it opens.
// The sandbox root is OV_SANDBOX when set (both processes share it), else the per-user default.
//
//   ovlinks-demo                      send an image (pasteboard) and a video (app group)
//   ovlinks-demo --receive URL --out FILE
//                                     parse URL, take its payload, write it to FILE
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "links/Source/OrvantaLinks.hpp"
#include "platform/foundation/AppGroupContainers.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/StandardOutput.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "platform/uikit/UIPasteboard.hpp"

namespace {

using links::OVLMediaTransporter;
using links::OVLMediaTransporterLink;
using platform::foundation::AppGroupContainers;
using platform::foundation::Data;
using platform::foundation::FileManager;
using platform::foundation::printLine;
using platform::foundation::Sandbox;
using platform::uikit::ApplicationURLOpening;

// The number comes out of a received URL, so any value other than the two known methods prints as
// "unspecified".
const char* methodName(std::size_t method) {
    switch (method) {
        case links::OVLTransportMethodPasteboard: return "pasteboard";
        case links::OVLTransportMethodAppGroup: return "app group";
        default: return "unspecified";
    }
}

const char* mediaName(std::size_t type) {
    switch (type) {
        case links::OVLMediaTypeImage: return "image";
        case links::OVLMediaTypeGIF: return "GIF";
        case links::OVLMediaTypeVideo: return "video";
        case links::OVLMediaTypeFont: return "font";
        default: return "unspecified";
    }
}

// ---- the receiving app ----

int receive(const std::string& text, const std::string& out) {
    // The receiver starts through exec and inherits none of the sender's in-memory settings, so it
    // sets its own identity and group before it touches a payload. The group is the one the sender
    // names in send().
    Sandbox::setBundleIdentifier(std::string(links::OVLOrvantaBundleID));
    AppGroupContainers::setEntitledGroups({std::string(links::OVLOrvantaAppGroupIdentifier)});
    auto url = platform::foundation::URL::fromString(text);
    if (!url) {
        printLine("  [receiver] not a URL: " + text);
        return 1;
    }
    auto link = OVLMediaTransporterLink::linkWithURL(url);
    printLine("  [receiver] action " + link.action().value_or("(none)") + ", from " + link.sourceAppBundleID().value_or("?") +
              " (" + link.sourceAppLocalizedName().value_or("?") + "), sent " +
              std::to_string(link.timeIntervalSinceFireDate()) + " s ago");
    printLine(std::string("  [receiver] ") + mediaName(link.mediaType()) + " by " + methodName(link.transportMethod()) +
              ", item " + link.itemID().value_or("(none)") + ", tags " + link.tags().value_or("(none)"));
    // The item ID is the key into either store, so nothing can be fetched without it. The 1
    // returned here becomes the exit status the sender reads.
    if (!link.itemID()) return 1;
    // Stays empty when the method is neither of the two below, so an unspecified method ends in
    // the same "missing" branch as a failed fetch.
    std::optional<Data> payload;
    if (link.transportMethod() == links::OVLTransportMethodAppGroup) {
        payload = OVLMediaTransporter::dataWithAppGroupFileIdentifier(*link.itemID());
    } else if (link.transportMethod() == links::OVLTransportMethodPasteboard) {
        payload = OVLMediaTransporter::dataWithPasteboardItemIdentifier(*link.itemID());
    }
    if (!payload) {
        printLine("  [receiver] the payload is missing");
        return 1;
    }
    printLine("  [receiver] payload of " + std::to_string(payload->size()) + " bytes taken");
    // Status 0 means the file is written; the sender opens it only after seeing that status.
    return FileManager::writeAtomically(out, *payload) ? 0 : 1;
}

// ---- the sending app ----

struct Launch {
    std::string url;
    // -1 lies outside the 0 to 255 range of exit statuses, so it marks a receiver that did not
    // start or did not exit normally.
    int status = -1;
    std::string out;
};

// One record per receiver launch, failed ones included. Its size names the next output file and
// tells send() whether a hand-over caused a launch.
std::vector<Launch> gLaunches;
// Path of this program, set in main() before send() can trigger a launch.
std::string gSelf;

// What the device does when the receiving app is opened: start it with the URL.
void launchReceiver(const platform::uikit::OpenedURL& opened) {
    if (opened.bundleIdentifier != links::OVLOrvantaBundleID) {
        printLine("  [device] opened " + opened.url.absoluteString() + " in " + opened.bundleIdentifier);
        return;
    }
    printLine("  URL " + opened.url.absoluteString());
    // The count keeps names apart within a run: the first launch writes received-0, the second
    // received-1.
    Launch launch{opened.url.absoluteString(), -1,
                  (Sandbox::temporary() / ("received-" + std::to_string(gLaunches.size()))).string()};
    // Pushes out buffered text before the receiver prints, so the two processes' lines keep their
    // order when stdout is a file or pipe.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(gSelf.c_str(), gSelf.c_str(), "--receive", launch.url.c_str(), "--out", launch.out.c_str(),
                static_cast<char*>(nullptr));
        // Reached only when exec fails. The child then leaves with 127, which the parent records
        // as a failed launch, and _exit avoids running the parent's exit handlers in the copy.
        std::perror("exec");
        ::_exit(127);
    }
    int status = 0;
    // Blocks until the receiver ends, so the output file is finished before the record is added. A
    // failed fork or a death by signal leaves the status at -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) launch.status = WEXITSTATUS(status);
    gLaunches.push_back(std::move(launch));
}

// Repeatable pseudo-random bytes: the same size and seed give the same data. The state wraps
// modulo 2^32, and the top byte is used because the low bits of such a generator repeat quickly.
// With seed 1 the first state is 1015568748, giving byte 60.
Data pattern(std::size_t size, unsigned seed) {
    Data data(size);
    std::uint32_t x = seed;
    for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return data;
}

bool arrivedIntact(const Data& sent, const std::string& what) {
    // Looks only at the latest launch, so call it right after the hand-over it checks.
    if (gLaunches.empty() || gLaunches.back().status != 0) {
        printLine("  " + what + ": the receiver did not take it");
        return false;
    }
    auto received = FileManager::readData(gLaunches.back().out);
    FileManager::removeItem(gLaunches.back().out);
    // An unreadable file counts as different and is reported as 0 bytes.
    bool same = received && *received == sent;
    printLine("  " + what + ": sent " + std::to_string(sent.size()) + " bytes, received " +
              std::to_string(received ? received->size() : 0) + (same ? " bytes, identical" : " bytes, DIFFERENT"));
    return same;
}

// After a fallback the hand-over URL is parked in front of what the pasteboard held.
void showFallback(bool opened) {
    printLine(std::string("  opened: ") + (opened ? "yes" : "no"));
    auto& pasteboard = platform::uikit::UIPasteboard::generalPasteboard();
    auto items = pasteboard.items();
    for (std::size_t i = 0; i < items.size(); ++i)
        for (const auto& [type, value] : items[i])
            printLine("  pasteboard item " + std::to_string(i) + ": " + type + " (" +
                      (value.asData() ? std::to_string(value.asData()->size()) + " bytes" : value.stringOr("?")) + ")");
    // Empties the pasteboard so the next fallback lists only its own items.
    pasteboard.setItems({});
}

// Sets up the shared device, then runs the four hand-overs. Only the image and video decide the
// result; the two fallbacks are just displayed. The root goes into the environment because the
// receiver inherits it through fork and exec.
int send() {
    // Both processes must see the same device.
    ::setenv("OV_SANDBOX", Sandbox::root().c_str(), 1);
    Sandbox::setBundleIdentifier("com.orvanta.demo.sender");
    Sandbox::setBundleName("Links Demo");
    AppGroupContainers::setEntitledGroups({std::string(links::OVLOrvantaAppGroupIdentifier)});
    // Receivers write their output files in this folder.
    if (!FileManager::createDirectory(Sandbox::temporary())) return 1;
    ApplicationURLOpening::installApp({std::string(links::OVLOrvantaBundleID), {"orvanta"}});
    ApplicationURLOpening::setLaunchHandler(launchReceiver);
    printLine("OrvantaLinks " + std::string(links::OrvantaLinksVersionString) + " on the device at " + Sandbox::root().string());

    bool ok = true;
    const Data image = pattern(64 * 1024, 1);
    printLine("1. an image through the pasteboard");
    OVLMediaTransporter::openApp(OVLMediaTransporter::orvantaURL(), OVLMediaTransporter::orvantaStoreURL(),
                                 std::string(links::OVLEditActionKey), image, links::OVLMediaTypeImage,
                                 links::OVLTransportMethodPasteboard, std::nullopt,
                                 platform::foundation::Dictionary{{"tags", "demo,image"}});
    // The check stands left of && so it runs and reports even if an earlier one failed.
    ok = arrivedIntact(image, "image") && ok;

    const Data video = pattern(1024 * 1024, 2);
    printLine("2. a video through the app group");
    // If the video launches nothing, the image's record is still the last one; comparing counts
    // catches that before arrivedIntact() reads it.
    std::size_t before = gLaunches.size();
    OVLMediaTransporter::openApp(OVLMediaTransporter::orvantaURL(), OVLMediaTransporter::orvantaStoreURL(),
                                 std::string(links::OVLPreviewActionKey), video, links::OVLMediaTypeVideo,
                                 links::OVLTransportMethodAppGroup, std::nullopt,
                                 platform::foundation::Dictionary{{"tags", "demo,video"}});
    ok = gLaunches.size() > before && arrivedIntact(video, "video") && ok;

    printLine("3. a GIF for an app too old to take it (it fails the version probe)");
    ApplicationURLOpening::installApp({"com.orvanta.brivel", {"brivel"}});
    // The hand-over runs first, as the argument, so the pasteboard is listed in the state it
    // leaves behind.
    showFallback(OVLMediaTransporter::openGIFInBrivel(pattern(2048, 3), std::string(links::OVLEditActionKey), std::nullopt,
                                                      std::nullopt));
    printLine("4. a GIF for an app that is not installed");
    showFallback(OVLMediaTransporter::openGIFInTamsel(pattern(1024, 4), std::string(links::OVLAnimateActionKey), std::nullopt,
                                                      std::nullopt));

    printLine(ok ? "every payload arrived intact" : "a payload did not arrive intact");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    char self[4096];
    // readlink adds no terminating null, so the string is built from the returned length. On
    // failure argv[0] is used, which exec takes as a path without searching PATH.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    gSelf = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : argv[0];
    if (argc == 1) return send();
    // The options are accepted only in this order, the one launchReceiver() passes; anything else
    // prints the usage and returns 2.
    if (argc == 5 && std::string(argv[1]) == "--receive" && std::string(argv[3]) == "--out") return receive(argv[2], argv[4]);
    std::fprintf(stderr, "usage: ovlinks-demo\n       ovlinks-demo --receive URL --out FILE\n");
    return 2;
}
