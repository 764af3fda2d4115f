/*
 * Checks that events, event headers and request infos keep their content and identity when they
 * are encoded to a dictionary and decoded again. The event test also passes through JSON text,
 * since that is where a value's type or precision could be lost. Other tests cover the property
 * names that queries read and the identity given to new objects.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSONSerialization.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::UUID;
using platform::foundation::Value;

namespace {

class StoredEntityTest : public ovtest::PlatformFixture {};

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

}  // namespace

TEST_F(StoredEntityTest, EventCodedFormMatchesTheFileFormat) {
    // Parsed from lower case on purpose: the encoded form is expected in upper case.
    auto header = *UUID::fromString("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    Event event(bytes("{\"a\":1}"), "purchase", 1767225600000.25, 1.5, header, true, std::nullopt);
    // Attached only to show that it is not encoded. The event's file form refers to its header by
    // headerObjectID alone.
    event.setHeader(std::make_shared<EventHeader>(std::nullopt, std::nullopt, std::nullopt, "s", "en", "US", std::nullopt, "x"));
    auto coded = event.encode();
    // Base64 of {"a":1} from the command line: printf '{"a":1}' | base64
    EXPECT_EQ(coded, (Dictionary{{"createdAt", "2026-01-01T00:00:00.000Z"},
                                 {"objectID", event.objectID().uuidString()},
                                 {"data", "eyJhIjoxfQ=="},
                                 {"eventName", "purchase"},
                                 {"timestamp", 1767225600000.25},
                                 {"duration", 1.5},
                                 {"headerObjectID", "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"},
                                 {"background", true}}))
        << "no uid key when absent, and the header never reaches the file";

    // Writing to text and parsing again makes the fractional timestamp and duration survive a real
    // JSON round trip, not just a copy in memory.
    auto decoded = Event::decode(*JSONSerialization::jsonObject(*JSONSerialization::string(coded)));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ((*decoded)->objectID(), event.objectID());
    EXPECT_EQ((*decoded)->createdAt(), event.createdAt());
    EXPECT_EQ((*decoded)->data(), event.data());
    EXPECT_FALSE((*decoded)->uid().has_value());
    // Decoding restores the header's id but not the object, so the header has to be attached again
    // by whoever needs it.
    EXPECT_EQ((*decoded)->header(), nullptr);
    EXPECT_EQ((*decoded)->encode(), coded);
}

TEST_F(StoredEntityTest, HeaderUserIdIsLeftOutOnlyWhenAbsent) {
    // Zero is a real user id and has to be written. Testing the value instead of its presence
    // would drop it.
    for (std::optional<std::int64_t> userId : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0)}) {
        EventHeader header(bytes("[]"), std::nullopt, "12", "sid", "de", "DE", userId, "0123456789abcdef0123456789abcdef");
        auto coded = header.encode();
        EXPECT_EQ(coded.count("userId"), userId ? 1u : 0u);
        EXPECT_EQ(coded.count("segments"), 0u);
        // The bytes are stored as Base64, so the two characters [] become "W10=". The absent
        // segments get no key at all rather than a null.
        EXPECT_EQ(coded["experiments"], Value("W10="));
        auto decoded = EventHeader::decode(coded);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ((*decoded)->userId(), userId);
        EXPECT_FALSE((*decoded)->segments().has_value());
        EXPECT_EQ((*decoded)->experiments(), bytes("[]"));
    }
}

TEST_F(StoredEntityTest, KeyReadablePropertiesUsedByQueries) {
    auto headerID = UUID();
    Event event(bytes("{}"), "name", 5, 0, headerID, false, "UID");
    // The key path goes through the header id to its string form, which lets a query compare it
    // with text.
    EXPECT_EQ(event.valueForKey("headerObjectID.UUIDString"), Value(headerID.uuidString()));
    EXPECT_EQ(event.valueForKey("eventName"), Value("name"));
    EXPECT_EQ(event.valueForKey("timestamp"), Value(5.0));
    EXPECT_EQ(event.valueForKey("entityName"), Value("Event"));
    EventHeader header(std::nullopt, std::nullopt, std::nullopt, "s", "en", "US", 9, "abc");
    EXPECT_EQ(header.valueForKey("md5Hash"), Value("abc"));
    // An unsupported key reads as null instead of failing, so a mistyped key in a query would go
    // unnoticed.
    EXPECT_TRUE(header.valueForKey("userId").isNull()) << "the user id is not key-readable";
}

TEST_F(StoredEntityTest, NewObjectsNeverShareAnIdentity) {
    Event a(bytes("{}"), "n", 1, 0, UUID(), false, UUID().uuidString());
    Event b(bytes("{}"), "n", 1, 0, UUID(), false, UUID().uuidString());
    // The ids are created on construction, not derived from the arguments. The creation dates
    // below are equal because both objects read the same fixture clock, so a date cannot tell
    // objects apart.
    EXPECT_NE(a.objectID(), b.objectID());
    EXPECT_EQ(a.createdAt(), b.createdAt());
    RequestInfo info(bytes("{}"));
    // Decoding has to take over the stored id; a newly made one would break the link to the saved
    // record.
    EXPECT_EQ(RequestInfo::decode(info.encode()).value()->objectID(), info.objectID());
}
