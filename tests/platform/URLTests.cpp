#include <gtest/gtest.h>

#include "platform/foundation/URL.hpp"

using platform::foundation::URL;

namespace {

struct ReferenceCase {
    const char* text;
    bool valid;  // as RFC 3986's grammar reads it (ports past 65535 aside)
};

}  // namespace

TEST(URLTests, ReferencesAreReadByTheGrammarOfRFC3986) {
    const ReferenceCase cases[] = {
        // IP literals: IPv6 (an embedded IPv4 part included) or IPvFuture, nothing else.
        {"http://[2001:db8::7]/c=GB?objectClass?one", true},
        {"http://[::ffff:192.168.0.1]:8080/", true},
        {"http://[v7.fe80::a+en1]/", true},
        {"http://[::1]", true},
        {"http://[not-an-address]/", false},
        {"http://[]/", false},
        {"http://[::ffff:01.2.3.4]/", false},
        {"http://[1:2:3:4:5:6:7:8:9]/", false},
        {"http://[fe80::1%25eth0]/", false},
        {"http://[v.x]/", false},
        {"http://[vG.x]/", false},
        {"http://[::1]x/", false},
        // "[" and "]" outside an IP literal.
        {"https://[@example.org/test.txt", false},
        {"http://ex[a]mple.org/", false},
        {"http:/[::1]", false},
        {"/[::1]", false},
        {"http://h/?q=[1]", false},
        {"http://h/#[1]", false},
        {"http://u[1]@h/", false},
        // The authority holds at most one "@"; the fragment holds no "#".
        {"//a@b@example.com/", false},
        {"http://user:pw@host/", true},
        {"http://h/#a#b", false},
        {"http://h/#a?b/c", true},
        // A reference without a scheme holds no ":" before its first "/".
        {"1:b", false},
        {":b", false},
        {"./this:that", true},
        {"a/b:c", true},
        {"?q=a:b", true},
        {"mailto:John.Doe@example.com", true},
        // Ports: digits only; above 65535 refused, as the platform refuses them.
        {"http://h:/", true},
        {"http://h:65535/", true},
        {"http://h:65536/", false},
        {"http://h:-1/", false},
        {"http://087.10.0.1/", true},
        {"http://-.~_!$&'()*+,;=:%40:80%2f::::::@example.com", true},
    };
    for (const auto& c : cases) EXPECT_EQ(URL::fromString(c.text).has_value(), c.valid) << c.text;
}

TEST(URLTests, AnIPLiteralStaysTheHostWithItsBracketsAndItsPortIsRead) {
    auto url = URL::fromString("http://[::ffff:192.168.0.1]:8080/p?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "[::ffff:192.168.0.1]");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/p");
    EXPECT_EQ(url->query(), "q");
    EXPECT_EQ(url->fragment(), "f");
}
