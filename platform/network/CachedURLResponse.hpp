#pragma once
// A response with its body, as proposed to a delegate before it would be cached.
#include "platform/foundation/Value.hpp"
#include "platform/network/URLResponse.hpp"

namespace platform::network {

struct CachedURLResponse {
    enum class StoragePolicy { allowed = 0, allowedInMemoryOnly = 1, notAllowed = 2 };

    URLResponseRef response;
    foundation::Data data;
    StoragePolicy storagePolicy = StoragePolicy::allowed;
};

}  // namespace platform::network
