// Response bodies: decoded within the session's size limit, and an encoded body that is cut
// short, corrupt or missing its trailer fails instead of passing for a success. The replies come
// byte for byte from a loopback socket, so each fault is exactly the one named.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLSession.hpp"
#include "support/PlatformFixture.hpp"

namespace {

using namespace platform::network;
using platform::dispatch::DispatchSemaphore;
using platform::foundation::Data;

// Answers every connection with the same raw bytes, then closes it.
class CannedReplyServer {
public:
    // Sets up the listening socket on the caller's thread, so the port is known and connections
    // can queue before the constructor returns.
    explicit CannedReplyServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        // The address was bound with port 0, which lets the system pick a free one; this reads
        // back the choice for url().
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses the reply and the listener as soon as it runs.
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedReplyServer() {
        // The flag ends the loop if the thread is busy with a client, and the shutdown makes a
        // waiting accept fail. Joining comes last, as the thread uses the members until it
        // returns.
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reply"; }

private:
    void serve() {
        while (!stopping_) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            // The request is read up to the blank line that ends its head, and its content is not
            // looked at.
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) head += c;
            std::size_t sent = 0;
            // write may take only part of the buffer, so sent marks where to go on. A failed
            // write, as when the client has given up on a body over its limit, ends the loop.
            while (sent < reply_.size()) {
                ssize_t n = write(client, reply_.data() + sent, reply_.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            // Closes only the sending side, which tells the client that the reply is over. Reading
            // on until the client closes avoids closing with unread input, which could reset the
            // connection and lose reply bytes still on their way.
            shutdown(client, SHUT_WR);
            while (read(client, &c, 1) == 1) {
            }
            close(client);
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it on one thread while serve() reads it on another.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// zlib itself (not the code under test) makes the encoded bodies: gzip (31), zlib (15), raw (-15).
std::string compressed(const std::string& text, int windowBits) {
    z_stream stream{};
    // windowBits also selects the wrapper: 15 is the window size with a zlib wrapper, adding 16
    // gives gzip, and a negative value leaves the wrapper out.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH is enough. The string is cut to the bytes really written afterwards.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// length is what the header announces and may differ from the body on purpose; with nullopt no
// length is sent. Each extra header must bring its own line end, since the text is inserted as it
// is.
std::string reply(const std::string& extraHeaders, const std::string& body, std::optional<std::size_t> length) {
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n" + extraHeaders;
    if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    return head + "\r\n" + body;
}

std::string withLength(const std::string& extraHeaders, const std::string& body) {
    return reply(extraHeaders, body, body.size());
}

// Applies to the decoded size: the 1 MiB of zeros is tiny on the wire and passes 65,536 bytes only
// while it is inflated.
constexpr std::int64_t kLimit = 64 * 1024;

class BodyDecodingTest : public ovtest::PlatformFixture {};

TEST_F(BodyDecodingTest, EncodedBodiesAreCheckedAndHeldToTheLimit) {
    // 2,028 bytes, far below the limit, so the cases expecting success cannot trip over it.
    const std::string text = "settings and more settings, " + std::string(2000, 's');
    const std::string gzip = compressed(text, 31);
    const std::string bomb = compressed(std::string(1024 * 1024, '\0'), 31);  // about 1 KiB on the wire
    std::string corrupt = gzip;
    // Changes one byte in the middle and leaves the length and the trailer alone, so only decoding
    // or the checksum can reveal the damage.
    corrupt[gzip.size() / 2] ^= 0x55;
    const std::string gz = "Content-Encoding: gzip\r\n";
    // Two members, as a file made by concatenating two gzip files is (RFC 1952, 2.2).
    const std::string half = text.substr(0, text.size() / 2);
    const std::string twoMembers = compressed(half, 31) + compressed(text.substr(half.size()), 31);
    // Each member inflates to 32,769 bytes, which is within the limit, but two make 65,538. The
    // case fails only if the count runs on across members instead of starting again.
    const std::string wideMember = compressed(std::string(kLimit / 2 + 1, 'w'), 31);

    struct Case {
        const char* name;
        std::string reply;
        std::optional<long> error;  // none: success with `text` as the body
        const char* method = "GET";
    };
    // The expected code tells who must notice the fault. A cut gzip body whose length matches
    // arrived completely, so the decoder has to object. A body shorter than its Content-Length, or
    // chunks without the final one, is a lost connection. The HEAD reply announces a size but
    // carries no body, so the limit does not apply to it.
    const Case cases[] = {
        {"gzip, whole", withLength(gz, gzip), std::nullopt},
        {"gzip of two members", withLength(gz, twoMembers), std::nullopt},
        {"gzip of two members, unannounced length", reply(gz, twoMembers, std::nullopt), std::nullopt},
        {"gzip member followed by garbage", withLength(gz, gzip + "garbage!"), NSURLErrorCannotDecodeContentData},
        {"gzip member followed by a cut second member", withLength(gz, gzip + gzip.substr(0, 12)),
         NSURLErrorCannotDecodeContentData},
        {"gzip members passing the limit together", withLength(gz, wideMember + wideMember),
         NSURLErrorDataLengthExceedsMaximum},
        {"deflate with its zlib wrapper", withLength("Content-Encoding: deflate\r\n", compressed(text, 15)), std::nullopt},
        {"deflate sent raw", withLength("Content-Encoding: deflate\r\n", compressed(text, -15)), std::nullopt},
        {"gzip cut in the middle, length to match", withLength(gz, gzip.substr(0, gzip.size() / 2)),
         NSURLErrorCannotDecodeContentData},
        {"gzip without its 8-byte trailer", withLength(gz, gzip.substr(0, gzip.size() - 8)),
         NSURLErrorCannotDecodeContentData},
        {"gzip cut short by the connection's end", reply(gz, gzip.substr(0, gzip.size() - 3), std::nullopt),
         NSURLErrorCannotDecodeContentData},
        {"gzip with a corrupt byte", withLength(gz, corrupt), NSURLErrorCannotDecodeContentData},
        {"gzip inflating past the limit", withLength(gz, bomb), NSURLErrorDataLengthExceedsMaximum},
        {"identity announced past the limit", reply("", std::string(kLimit + 1, 'x'), kLimit + 1),
         NSURLErrorDataLengthExceedsMaximum},
        {"identity running past the limit unannounced", reply("", std::string(kLimit + 1, 'x'), std::nullopt),
         NSURLErrorDataLengthExceedsMaximum},
        {"shorter than its Content-Length", reply("", text, text.size() + 10), NSURLErrorNetworkConnectionLost},
        {"a HEAD announcing more than the limit", reply("", "", kLimit + 1), std::nullopt, "HEAD"},
        {"chunked without its last chunk", reply("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n", std::nullopt),
         NSURLErrorNetworkConnectionLost},
    };
    auto config = URLSessionConfiguration::defaultConfiguration();
    config.maximumResponseBodyBytes = kLimit;
    auto session = URLSession::make(config);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, whose destructor stops the thread before the next case
        // begins.
        CannedReplyServer server(c.reply);
        DispatchSemaphore finished;
        std::optional<Data> data;
        std::optional<platform::foundation::Error> error;
        URLRequest request(platform::foundation::URL::fromString(server.url()));
        request.setHttpMethod(c.method);
        session->dataTaskWith(request, [&](auto d, auto, auto e) {
            data = d;
            error = e;
            // Signalled after both results are stored, so the test can read them once the wait
            // returns.
            finished.signal();
        })->resume();
        // The time limit turns a completion handler that never runs into a failure instead of a
        // hanging test.
        ASSERT_TRUE(finished.wait(20.0));
        if (c.error) {
            // Must stop the case here, because the next line reads the code out of the error.
            ASSERT_TRUE(error) << "reported as a success";
            EXPECT_EQ(error->code, *c.error) << error->description;
        } else {
            ASSERT_FALSE(error) << error->description;
            // A successful HEAD has to deliver data that is present but empty, as it is
            // dereferenced here.
            EXPECT_EQ(std::string(data->begin(), data->end()), std::string(c.method) == "HEAD" ? "" : text);
        }
    }
}

}  // namespace
