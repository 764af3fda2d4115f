/*
 * Hands two payloads from a forked child to its parent through the pasteboard and the app group,
 * so the stored bytes have to survive a change of process. The child plays the sending app, and
 * its launch handler writes each opened URL as one line into a pipe. The parent reads the pipe to
 * its end, checks how the child exited, and then parses the two links and fetches each payload by
 * the identifier its link carries.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "links/Source/OVLMediaTransporter.hpp"
#include "links/Source/OVLMediaTransporterLink.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "tests/links/LinksFixture.hpp"

using links::OVLMediaTransporter;
using links::OVLMediaTransporterLink;
using platform::foundation::Data;
using platform::uikit::ApplicationURLOpening;

class HandOverAcrossProcessesTests : public linkstest::LinksFixture {
protected:
    // The low byte of i * 131 repeats every 256 bytes, so the block number i >> 8 is mixed in to
    // make a lost or swapped block show. With seed 3, byte 0 is 3, byte 1 is 134 and byte 256 is 3
    // ^ 1 = 2.
    static Data pattern(std::size_t size, unsigned seed) {
        Data data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 8));
        return data;
    }
};

TEST_F(HandOverAcrossProcessesTests, AnotherAppReadsBothPayloadsBackByteForByte) {
    const Data image = pattern(70000, 3), video = pattern(300000, 11);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);

    // SetUp has already run, so the child starts with a copy of the sender's identity and entitled
    // group. A failed assertion in the child would not reach the parent's test result, so the
    // child reports through its exit status.
    pid_t sender = ::fork();
    if (sender == 0) {
        ::close(fds[0]);
        // The device launches the receiving app with each URL; here that is the pipe.
        ApplicationURLOpening::installApp({std::string(links::OVLOrvantaBundleID), {"orvanta"}});
        ApplicationURLOpening::setLaunchHandler([fd = fds[1]](const platform::uikit::OpenedURL& opened) {
            std::string line = opened.url.absoluteString() + "\n";
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
        });
        // The second hand-over runs only if the first one opened, which fixes the order of the
        // lines in the pipe. Leaving with _exit keeps the child from running the fixture's
        // TearDown or the remaining tests.
        bool ok = OVLMediaTransporter::openApp(OVLMediaTransporter::orvantaURL(), std::nullopt, std::string("editor"), image,
                                               links::OVLMediaTypeImage, links::OVLTransportMethodPasteboard, std::nullopt,
                                               std::nullopt) &&
                  OVLMediaTransporter::openApp(OVLMediaTransporter::orvantaURL(), std::nullopt, std::string("preview"), video,
                                               links::OVLMediaTypeVideo, links::OVLTransportMethodAppGroup, std::nullopt,
                                               std::nullopt);
        ::_exit(ok ? 0 : 2);
    }
    ::close(fds[1]);
    // read returns 0 only when no write end is open, so the parent has to close its own copy
    // first. Draining before waitpid also keeps the child from blocking on a full pipe.
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(sender, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The text is two lines, each ending in a newline. For "ab\ncd\n" the first newline is at 2
    // and the second link takes 6 - 2 - 2 = 2 characters, which drops the final newline.
    auto newline = received.find('\n');
    ASSERT_NE(newline, std::string::npos);
    auto first = OVLMediaTransporterLink::linkWithURL(platform::foundation::URL::fromString(received.substr(0, newline)));
    auto second = OVLMediaTransporterLink::linkWithURL(
        platform::foundation::URL::fromString(received.substr(newline + 1, received.size() - newline - 2)));

    EXPECT_EQ(first.action(), "editor");
    EXPECT_EQ(first.transportMethod(), links::OVLTransportMethodPasteboard);
    EXPECT_EQ(first.mediaType(), links::OVLMediaTypeImage);
    EXPECT_EQ(first.sourceAppBundleID(), "com.example.sender");
    // The sender passed no identifier, so this one was made during the hand-over and reaches the
    // parent only through the URL.
    ASSERT_TRUE(first.itemID());
    EXPECT_EQ(OVLMediaTransporter::dataWithPasteboardItemIdentifier(*first.itemID()), image);

    EXPECT_EQ(second.action(), "preview");
    EXPECT_EQ(second.transportMethod(), links::OVLTransportMethodAppGroup);
    EXPECT_EQ(second.mediaType(), links::OVLMediaTypeVideo);
    ASSERT_TRUE(second.itemID());
    EXPECT_EQ(OVLMediaTransporter::dataWithAppGroupFileIdentifier(*second.itemID()), video);
    // Reading an app group payload uses it up: a second read with the same identifier finds
    // nothing.
    EXPECT_FALSE(OVLMediaTransporter::dataWithAppGroupFileIdentifier(*second.itemID()));
}
