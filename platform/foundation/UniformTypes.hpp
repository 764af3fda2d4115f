#pragma once
// The type table of the media kinds: uniform type identifiers and the MIME type each one
// prefers. A type without a MIME tag (fonts as a family) has none.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::foundation {

struct UniformTypes {
    static constexpr std::string_view kUTTypePNG = "public.png";
    static constexpr std::string_view kUTTypeJPEG = "public.jpeg";
    static constexpr std::string_view kUTTypeGIF = "public.gif";
    static constexpr std::string_view kUTTypeQuickTimeMovie = "public.quicktime-movie";
    static constexpr std::string_view kUTTypeMPEG4 = "public.mpeg-4";
    static constexpr std::string_view kUTTypeFont = "public.font";
    static constexpr std::string_view kUTTypePlainText = "public.plain-text";
    static constexpr std::string_view kUTTypeUTF8PlainText = "public.utf8-plain-text";

    /// The preferred MIME tag of a type identifier.
    static constexpr std::optional<std::string_view> preferredMIMEType(std::string_view identifier) {
        for (const auto& [type, mime] : kTable)
            if (type == identifier) return mime;
        return std::nullopt;
    }

private:
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTable{{
        {kUTTypePNG, "image/png"},
        {kUTTypeJPEG, "image/jpeg"},
        {kUTTypeGIF, "image/gif"},
        {kUTTypeQuickTimeMovie, "video/quicktime"},
        {kUTTypeMPEG4, "video/mp4"},
        {kUTTypePlainText, "text/plain"},
        {kUTTypeUTF8PlainText, "text/plain;charset=utf-8"},
    }};
};

}  // namespace platform::foundation
