/*
 * Checks how server challenges are parsed and answered. HTTPAuthentication::parse takes a header
 * value that may list several challenges and yields the one to answer, or nothing;
 * authorizationValue then turns it into a header value from a credential, method and path.
 * fromResponse does the parsing step from a whole response and also tells a proxy's challenge from
 * a server's. The expected answers are published examples, so the hashing and encoding are checked
 * against known results.
 */
#include <gtest/gtest.h>

#include "platform/network/HTTPAuthentication.hpp"
#include "platform/network/URLProtectionSpace.hpp"

namespace {

using platform::network::HTTPAuthentication;
using platform::network::URLCredential;

TEST(HTTPAuthentication, ChallengeHeadersFromServers) {
    struct Case {
        const char* header;
        const char* scheme;  // nullptr: nothing we can answer
        const char* realm;
    };
    // Digest wins over Basic even when it is listed second, but only if it can be answered: it
    // needs a nonce, no SHA-256 algorithm, and "auth" among any qop values it lists. Otherwise a
    // Basic challenge in the same header is used. Commas and escaped quotes inside a quoted string
    // belong to the value and do not end the challenge.
    const Case cases[] = {
        {"Basic realm=\"vault\"", "Basic", "vault"},
        {"basic REALM=plain", "Basic", "plain"},
        {"Basic realm=\"a \\\"quoted\\\" realm, with comma\"", "Basic", "a \"quoted\" realm, with comma"},
        {"Basic realm=\"b\", Digest realm=\"d\", nonce=\"n\", qop=\"auth,auth-int\"", "Digest", "d"},
        {"Negotiate abc==, Basic realm=\"after a token68\"", "Basic", "after a token68"},
        {"Digest realm=\"no nonce\"", nullptr, nullptr},
        {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", nullptr, nullptr},
        {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256, Basic realm=\"fallback\"", "Basic", "fallback"},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", nullptr, nullptr},
        {"Digest realm=\"r\", nonce=\"n\", qop=\" , auth \"", "Digest", "r"},
        {"Bearer realm=\"api\"", nullptr, nullptr},
        {"", nullptr, nullptr},
        {",,, =\"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto parsed = HTTPAuthentication::parse(c.header);
        if (!c.scheme) {
            // The message is evaluated only when the check fails, which is when parsed holds a
            // value, so the dereference is valid.
            EXPECT_FALSE(parsed) << parsed->scheme();
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->scheme(), c.scheme);
        EXPECT_EQ(parsed->realm(), c.realm);
    }
}

// The worked example of RFC 2617, section 3.5: its response value is the known answer.
TEST(HTTPAuthentication, DigestAnswerMatchesTheRFCExample) {
    auto challenge = HTTPAuthentication::parse(
        "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    ASSERT_TRUE(challenge);
    EXPECT_STREQ(challenge->authenticationMethod(), platform::network::NSURLAuthenticationMethodHTTPDigest);
    // The client nonce is passed in, which makes the answer repeatable; the known response value
    // holds for this nonce alone.
    std::string value = challenge->authorizationValue(URLCredential("Mufasa", "Circle Of Life"), "GET", "/dir/index.html",
                                                      "0a4f113b");
    EXPECT_NE(value.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << value;
    // The server offered "auth,auth-int" and the answer names the single value it used. The count
    // is eight digits and, like qop, unquoted.
    EXPECT_NE(value.find("qop=auth, nc=00000001, cnonce=\"0a4f113b\""), std::string::npos) << value;
    EXPECT_NE(value.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos) << value;
    // The password goes into the hash and must not appear in the header itself.
    EXPECT_EQ(value.find("Circle Of Life"), std::string::npos);
}

TEST(HTTPAuthentication, BasicAnswerAndProxyHeaders) {
    auto challenge = HTTPAuthentication::parse("Basic realm=\"r\"");
    // base64("Aladdin:open sesame"), the example of RFC 7617.
    EXPECT_EQ(challenge->authorizationValue(URLCredential("Aladdin", "open sesame"), "GET", "/"),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // A 407 is read from Proxy-Authenticate, and its answer must go in Proxy-Authorization.
    platform::network::HTTPURLResponse proxy(std::nullopt, 407, {{"Proxy-Authenticate", "Basic realm=\"p\""}});
    auto fromProxy = HTTPAuthentication::fromResponse(proxy);
    ASSERT_TRUE(fromProxy);
    EXPECT_TRUE(fromProxy->isProxy());
    EXPECT_STREQ(fromProxy->answerHeaderName(), "Proxy-Authorization");
    platform::network::HTTPURLResponse ok(std::nullopt, 200, {{"WWW-Authenticate", "Basic realm=\"x\""}});
    // The header alone is not enough: a 200 response asks for nothing, even when it carries a
    // valid challenge.
    EXPECT_FALSE(HTTPAuthentication::fromResponse(ok));
}

}  // namespace
