#pragma once
// One name/value pair of a URL's query. An item written without "=" has no value, which is not
// the same as an empty value ("a" versus "a=").
#include <optional>
#include <string>

namespace platform::foundation {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

}  // namespace platform::foundation
