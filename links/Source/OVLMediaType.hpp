#pragma once
// What a handed-over payload is. The values travel in stored data, so they never change.
#include <cstddef>

namespace links {

enum OVLMediaType : std::size_t {
    OVLMediaTypeUnspecified = 0,
    OVLMediaTypeImage = 1,
    OVLMediaTypeGIF = 2,
    OVLMediaTypeVideo = 3,
    OVLMediaTypeFont = 4,
};

}  // namespace links
