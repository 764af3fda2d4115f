/*
 * Checks the conversions between the texts a hand-over URL carries and the library's media types
 * and transport methods. The functions are static and hold no visible state here, so the tests
 * need no simulated device and can run in any order. Reading accepts more texts than writing
 * produces, so a text need not survive a round trip.
 */
#include <gtest/gtest.h>

#include "links/Source/OVLMediaTransporterConstants.hpp"

using links::OVLMediaTransporterConstants;
using links::OVLMediaType;

// Matching is exact and case-sensitive: "IMAGE/PNG" is not an image. Unknown, empty and absent
// texts all give Unspecified, so a caller cannot tell them apart from the result.
TEST(OVLMediaTransporterConstantsTests, MIMETextsMapToMediaTypes) {
    const std::pair<std::optional<std::string_view>, OVLMediaType> cases[] = {
        {"image/png", links::OVLMediaTypeImage},    {"image/jpeg", links::OVLMediaTypeImage},
        {"image/gif", links::OVLMediaTypeGIF},      {"video/quicktime", links::OVLMediaTypeVideo},
        {"video/mp4", links::OVLMediaTypeVideo},    {"application/font", links::OVLMediaTypeFont},
        {"IMAGE/PNG", links::OVLMediaTypeUnspecified}, {"unspecified", links::OVLMediaTypeUnspecified},
        {"", links::OVLMediaTypeUnspecified},       {std::nullopt, links::OVLMediaTypeUnspecified},
    };
    // value_or only labels a failure, since an absent text has nothing to print.
    for (const auto& [mime, type] : cases)
        EXPECT_EQ(OVLMediaTransporterConstants::mediaTypeFromMIMEType(mime), type) << mime.value_or("(none)");
}

// Each type writes one text, so some detail is lost: "image/jpeg" reads as an image and is written
// back as "image/png", and "video/mp4" comes back as "video/quicktime".
TEST(OVLMediaTransporterConstantsTests, MediaTypesWriteTheirMIMEText) {
    EXPECT_EQ(OVLMediaTransporterConstants::mimeTypeFromMediaType(links::OVLMediaTypeUnspecified), "unspecified");
    EXPECT_EQ(OVLMediaTransporterConstants::mimeTypeFromMediaType(links::OVLMediaTypeImage), "image/png");
    EXPECT_EQ(OVLMediaTransporterConstants::mimeTypeFromMediaType(links::OVLMediaTypeGIF), "image/gif");
    EXPECT_EQ(OVLMediaTransporterConstants::mimeTypeFromMediaType(links::OVLMediaTypeVideo), "video/quicktime");
    EXPECT_EQ(OVLMediaTransporterConstants::mimeTypeFromMediaType(links::OVLMediaTypeFont), "application/font");
    // A number outside the named types gives no text at all, unlike Unspecified, which has a text
    // of its own.
    EXPECT_FALSE(OVLMediaTransporterConstants::mimeTypeFromMediaType(static_cast<OVLMediaType>(9)));
}

// Type identifiers are a separate vocabulary from MIME texts: "image/png" means nothing here,
// while "public.png" is an image.
TEST(OVLMediaTransporterConstantsTests, TypeIdentifiersMapToMediaTypes) {
    const std::pair<std::optional<std::string_view>, OVLMediaType> cases[] = {
        {"public.png", links::OVLMediaTypeImage},          {"public.jpeg", links::OVLMediaTypeImage},
        {"public.gif", links::OVLMediaTypeGIF},            {"public.mpeg-4", links::OVLMediaTypeVideo},
        {"public.quicktime-movie", links::OVLMediaTypeVideo}, {"public.font", links::OVLMediaTypeFont},
        {"image/png", links::OVLMediaTypeUnspecified},     {std::nullopt, links::OVLMediaTypeUnspecified},
    };
    for (const auto& [uti, type] : cases)
        EXPECT_EQ(OVLMediaTransporterConstants::mediaTypeFromUTIType(uti), type) << uti.value_or("(none)");
}

TEST(OVLMediaTransporterConstantsTests, TransportMethodTextsAreNotSymmetric) {
    // Every method but the app group is written as the pasteboard, but only "pasteboard" reads
    // back as the pasteboard.
    EXPECT_EQ(OVLMediaTransporterConstants::stringFromTransportMethod(0), "pasteboard");
    EXPECT_EQ(OVLMediaTransporterConstants::stringFromTransportMethod(1), "pasteboard");
    EXPECT_EQ(OVLMediaTransporterConstants::stringFromTransportMethod(2), "appgroup");
    // Method 5 has no name, yet it is written like 0 and 1. A receiver reading that text gets
    // method 1, so the original number is lost.
    EXPECT_EQ(OVLMediaTransporterConstants::stringFromTransportMethod(5), "pasteboard");
    EXPECT_EQ(OVLMediaTransporterConstants::transportMethodFromString("pasteboard"), links::OVLTransportMethodPasteboard);
    EXPECT_EQ(OVLMediaTransporterConstants::transportMethodFromString("appgroup"), links::OVLTransportMethodAppGroup);
    // Reading is exact here too, so "AppGroup" is not the app group. Unknown, empty and absent
    // texts end as Unspecified rather than falling back to the pasteboard, as writing does.
    for (auto text : {std::optional<std::string_view>("unspecified"), std::optional<std::string_view>("AppGroup"),
                      std::optional<std::string_view>(""), std::optional<std::string_view>()})
        EXPECT_EQ(OVLMediaTransporterConstants::transportMethodFromString(text), links::OVLTransportMethodUnspecified);
}
