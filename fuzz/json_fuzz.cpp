// JSON text to the value graph with the default bounds and back: what parses writes, and what
// is written parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/JSONSerialization.hpp"

using platform::foundation::JSONSerialization;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool fragments : {false, true}) {
        platform::foundation::JSONReadOptions read;
        read.fragmentsAllowed = fragments;
        auto parsed = JSONSerialization::jsonObject(text, read);
        if (!parsed) continue;
        platform::foundation::JSONWriteOptions write;
        write.fragmentsAllowed = fragments;
        auto written = JSONSerialization::string(*parsed, write);
        if (!written) std::abort();
        auto again = JSONSerialization::jsonObject(*written, read);
        if (!again || !(*again == *parsed)) std::abort();
    }
    return 0;
}
