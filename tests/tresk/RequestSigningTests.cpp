/*
 * Checks how a request gets its signature, from the key text to the finished headers. A compound
 * key is split into a secret and a public id, the secret and the current millisecond give a
 * derived key by HMAC, and that key signs the body. The expected digests are constants, so a
 * change to any step of this chain shows up. Where something is missing, DigitalSignatureBuilder
 * returns the request unchanged, while HTTPDigitalSigner returns an error that tells the causes
 * apart. The signer takes its time in seconds, but key providers receive milliseconds.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/crypto/HMAC.hpp"
#include "platform/network/URLRequest.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/Crypto/HMACEncryptor.hpp"
#include "tresk/Crypto/HTTPDigitalSigner.hpp"
#include "tresk/Crypto/PhasedEncryptionKey.hpp"
#include "tresk/Crypto/TreskEncryptionKey.hpp"

// Expected digests were computed with python3's hmac module and `openssl dgst -sha256 -hmac`.
namespace {

using platform::foundation::Data;
using platform::foundation::URL;
using platform::network::URLRequest;
using namespace tresk;

// The signatures below cover these exact bytes; changing even a space here means computing them
// again.
const std::string kBody = R"([{"header":{"session_id":"s1"},"events":[],"attributes":[]}])";
// The derived key is the hex HMAC of the text "1767225600123" under "base-secret". The two
// signatures belong to the same body one millisecond apart and differ because the derived key
// does.
const char* kDerived1767225600123 = "4aab8f8ed3973e25f330b6aedd17a216ec6c29c77f28bae570349373dfb89c65";
const char* kSignature1767225600123 = "35823410ea933c539e9fc25808164e28cba8f42aee511ffc5bb7a84c75f70ed3";
const char* kSignature1767225600124 = "f7586bf4d9c06146d10752c755d37033f6a86763d6fe3e85102aa49ecad032fd";

// Copies the bytes as they are, without any check of the encoding, so a test can also pass text
// that is not valid UTF-8.
URLRequest requestWithBody(const std::string& body) {
    URLRequest request(URL::fromString("http://127.0.0.1/events"));
    request.setHttpMethod("POST");
    request.setHttpBody(Data(body.begin(), body.end()));
    return request;
}

// For the tests in which the builder reads the clock itself. The manual clock starts at 1767225600
// s, the base of the expected timestamps.
class RequestSigning : public ovtest::PlatformFixture {};

// Covers an empty key and message, an ordinary pair, and a key of 100 bytes. The last is longer
// than the 64-byte block of SHA-256, so HMAC has to hash the key first.
TEST(HMACEncryptor, KnownAnswers) {
    struct Case {
        std::string key, message, hex;
    } cases[] = {
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
        {std::string(100, 'k'), "abc", "b58b2b694fdba0dd76da3ebe99174f728d327560f36ece224e90867972479922"},
        {"key", "The quick brown fox jumps over the lazy dog",
         "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"},
    };
    HMACEncryptor encryptor;
    // The message is the first argument and the key the second, the reverse of their order in
    // Case.
    for (const auto& c : cases) EXPECT_EQ(encryptor.hmac_encryptString(c.message, c.key), c.hex) << c.key.size();
}

// The text is split at colons and empty pieces are dropped before counting. So
// "base-secret::pub-7" and ":base-secret:pub-7:" both leave two pieces and parse, while "a:"
// leaves one and "a:b:c" three, and both are refused.
TEST(TreskEncryptionKey, ParsesExactlyTwoNonEmptyPieces) {
    struct Case {
        const char* text;
        bool parses;
        const char* key;
        const char* id;
    } cases[] = {
        {"base-secret:pub-7", true, "base-secret", "pub-7"},
        {"base-secret::pub-7", true, "base-secret", "pub-7"},
        {":base-secret:pub-7:", true, "base-secret", "pub-7"},
        {"a:b:c", false, "", ""},
        {"no-colon", false, "", ""},
        {"a:", false, "", ""},
        {":b", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        auto key = TreskEncryptionKey::fromCompoundKey(c.text);
        ASSERT_EQ(key.has_value(), c.parses) << c.text;
        if (!key) continue;
        EXPECT_EQ(key->encryptionKey(), c.key);
        EXPECT_EQ(key->publicId(), c.id);
    }
}

TEST(PhasedEncryptionKey, IsTheHexHMACOfTheMillisecondText) {
    HMACEncryptor encryptor;
    auto key = PhasedEncryptionKey::make(encryptor, TreskEncryptionKey("base-secret", "pub-7"), 1767225600123.0);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->encryptionKey(), kDerived1767225600123);
    EXPECT_EQ(key->publicId(), "pub-7");
    // No key is made from an empty secret, nor from 1e300, whose millisecond does not fit a 64-bit
    // integer.
    EXPECT_FALSE(PhasedEncryptionKey::make(encryptor, TreskEncryptionKey("", "pub-7"), 1767225600123.0));
    EXPECT_FALSE(PhasedEncryptionKey::make(encryptor, TreskEncryptionKey("k", "p"), 1e300));
}

TEST_F(RequestSigning, SignsTheBodyAtTheClocksMillisecond) {
    // 2026-01-01T00:00:00.1239Z: the fraction of a millisecond is cut off.
    clock().advance(0.1239);
    // The second argument supplies the application name, which ends up in X-Ov-Application.
    DigitalSignatureBuilder builder("base-secret:pub-7", [] { return std::string("DemoApp"); });
    auto request = requestWithBody(kBody);
    request.setValue("application/json", "content-type");
    auto signedRequest = builder.transformRequest(request);

    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("X-Ov-Signature-Version"), "pub-7");
    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("X-Ov-Signature"), kSignature1767225600123);
    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("X-Ov-Timestamp"), "1767225600123");
    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("X-Ov-Application"), "DemoApp");
    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("X-Ov-Platform"), "ios");
    // Set in the order of the protocol, after what the request already had.
    std::vector<std::string> names;
    for (const auto& [name, value] : signedRequest.allHTTPHeaderFields()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"content-type", "X-Ov-Signature-Version", "X-Ov-Signature",
                                               "X-Ov-Timestamp", "X-Ov-Application", "X-Ov-Platform"}));
    EXPECT_EQ(signedRequest.httpBody(), request.httpBody());

    // The clock goes from .1239 to .1249, so the cut millisecond moves from 123 to 124. The same
    // builder must give a new timestamp and signature, which shows that it keeps neither the time
    // nor the derived key between calls.
    clock().advance(0.001);
    auto later = builder.transformRequest(request);
    EXPECT_EQ(later.valueForHTTPHeaderField("X-Ov-Timestamp"), "1767225600124");
    EXPECT_EQ(later.valueForHTTPHeaderField("X-Ov-Signature"), kSignature1767225600124);
}

TEST_F(RequestSigning, AnythingMissingLeavesTheRequestUnsigned) {
    auto withBody = requestWithBody(kBody);
    URLRequest noBody(URL::fromString("http://127.0.0.1/events"));
    struct Case {
        const char* name;
        DigitalSignatureBuilder builder;
        URLRequest request;
    } cases[] = {
        {"three pieces", DigitalSignatureBuilder("a:b:c", [] { return std::string("App"); }), withBody},
        {"no colon", DigitalSignatureBuilder("secret", [] { return std::string("App"); }), withBody},
        {"empty key", DigitalSignatureBuilder(), withBody},
        {"no body", DigitalSignatureBuilder("base-secret:pub-7", [] { return std::string("App"); }), noBody},
    };
    // Comparing whole requests also rules out a half-signed result, with some of the headers set
    // and others missing.
    for (const auto& c : cases) EXPECT_EQ(c.builder.transformRequest(c.request), c.request) << c.name;
}

TEST(HTTPDigitalSigner, ReportsWhyItCouldNotSign) {
    auto encryptor = std::make_shared<HMACEncryptor>();
    auto noKey = [](double) -> std::shared_ptr<EncryptionKey> { return nullptr; };
    HTTPDigitalSigner withoutKey(encryptor, noKey, [] { return std::string(); });
    auto r1 = withoutKey.addDigitalSignatureTo(requestWithBody(kBody), 1.0);
    ASSERT_FALSE(r1);
    EXPECT_EQ(std::get<DigitalSignatureError>(r1.error()), DigitalSignatureError::invalidEncryptionKey);

    // This signer has no key either, yet the error is invalidRequest: the missing body is noticed
    // before a key is asked for.
    auto r2 = withoutKey.addDigitalSignatureTo(URLRequest(URL::fromString("http://127.0.0.1/")), 1.0);
    ASSERT_FALSE(r2);
    EXPECT_EQ(std::get<DigitalSignatureError>(r2.error()), DigitalSignatureError::invalidRequest);

    auto emptyKey = [](double) -> std::shared_ptr<EncryptionKey> { return std::make_shared<TreskEncryptionKey>("", "p"); };
    HTTPDigitalSigner withEmptyKey(encryptor, emptyKey, [] { return std::string(); });
    auto r3 = withEmptyKey.addDigitalSignatureTo(requestWithBody(kBody), 1.0);
    ASSERT_FALSE(r3);
    // Here a key exists but its secret is empty, so the failure comes from the HMAC step and the
    // error holds an EncryptError. std::get throws if the variant holds the other type.
    EXPECT_EQ(std::get<EncryptError>(r3.error()), EncryptError::invalidSecretKey);
}

// A key provider that ignores the time still gets no signature for a time whose millisecond is no
// 64-bit integer: the request stays unsigned, as it does with the phased key.
TEST(HTTPDigitalSigner, ATimeOutsideTheTimestampRangeSignsNothing) {
    auto encryptor = std::make_shared<HMACEncryptor>();
    int calls = 0;
    HTTPDigitalSigner signer(
        encryptor,
        [&](double) -> std::shared_ptr<EncryptionKey> {
            ++calls;
            return std::make_shared<TreskEncryptionKey>("fixed-secret", "pub-7");
        },
        [] { return std::string("App"); });
    // The limit applies after the conversion to milliseconds: 9.3e15 s becomes 9.3e18, above the
    // largest 64-bit integer of about 9.22e18, while the 9.1e15 used further down becomes 9.1e18
    // and still fits.
    for (double timestamp : {1e300, -1e300, 9.3e15, -9.3e15, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        auto result = signer.addDigitalSignatureTo(requestWithBody(kBody), timestamp);
        ASSERT_FALSE(result) << timestamp;
        EXPECT_EQ(std::get<DigitalSignatureError>(result.error()), DigitalSignatureError::invalidEncryptionKey) << timestamp;
    }
    EXPECT_EQ(calls, 0) << "no key is asked for a time that cannot be signed";
    auto inRange = signer.addDigitalSignatureTo(requestWithBody(kBody), 9.1e15);
    ASSERT_TRUE(inRange);
    EXPECT_EQ(inRange->valueForHTTPHeaderField("X-Ov-Timestamp"), "9100000000000000000");
}

TEST(HTTPDigitalSigner, SignsTheRepairedTextOfABodyThatIsNotUTF8) {
    auto encryptor = std::make_shared<HMACEncryptor>();
    auto base = TreskEncryptionKey("base-secret", "pub-7");
    HTTPDigitalSigner signer(
        encryptor,
        [&](double ms) -> std::shared_ptr<EncryptionKey> {
            // make returns nothing for an empty secret or a time out of range; neither occurs
            // here, so its result is dereferenced directly.
            return std::make_shared<PhasedEncryptionKey>(*PhasedEncryptionKey::make(*encryptor, base, ms));
        },
        [] { return std::string("App"); });
    // The body holds three kinds of invalid UTF-8: a byte that never occurs in it, a three-byte
    // sequence cut short, and an encoded surrogate. The expected signature is that of the repaired
    // text, not of the raw bytes, so it depends on how each of them is replaced.
    auto result = signer.addDigitalSignatureTo(requestWithBody("[{\"a\":\"\xff\xe2\x82\"},\"\xed\xa0\x80\"]"), 1767225600.1239);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->valueForHTTPHeaderField("X-Ov-Timestamp"), "1767225600123");
    EXPECT_EQ(result->valueForHTTPHeaderField("X-Ov-Signature"),
              "55ff9c7ad401d8c9a1f5287d2ad2e0da86bff671a15a26a7b6d12cb323f8f10b");
}

}  // namespace
