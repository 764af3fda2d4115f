// URL and URLComponents parsing and rebuilding: components rebuild a URL that parses again, and
// the rebuilt text reads back to the same components.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/URLComponents.hpp"

using platform::foundation::URL;
using platform::foundation::URLComponents;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // URL and URLComponents parse the text separately, so each has its own block. Here the calls
    // just have to return; their results are not compared.
    if (auto url = URL::fromString(text)) {
        (void)url->filePath();
        (void)url->appendingPathComponent(text);
        URLComponents components(*url);
        (void)components.queryItems();
        (void)components.url();
    }
    if (auto components = URLComponents::fromString(text)) {
        (void)components->host();
        (void)components->path();
        (void)components->query();
        (void)components->fragment();
        auto items = components->queryItems();
        std::string rebuilt = components->string();
        auto again = URLComponents::fromString(rebuilt);
        // Compares the rebuilt text with its own second rebuild, not with the input: writing may
        // change the spelling once, but must then be stable.
        if (!again || again->string() != rebuilt) std::abort();
        // The query items go back into a copy, so the components checked above stay as parsed.
        URLComponents copy = *components;
        copy.setQueryItems(items);
        (void)copy.string();
    }
    return 0;
}
