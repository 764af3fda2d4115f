#include "platform/network/HTTPURLResponse.hpp"

#include <cstdlib>

namespace platform::network {

namespace {

std::int64_t announcedLength(const HeaderFields& fields) {
    for (const auto& [name, value] : fields) {
        if (!headerNameEquals(name, "Content-Length")) continue;
        char* end = nullptr;
        long long n = std::strtoll(value.c_str(), &end, 10);
        if (end != value.c_str() && *end == '\0' && n >= 0) return n;
    }
    return -1;
}

}  // namespace

HTTPURLResponse::HTTPURLResponse(std::optional<foundation::URL> url, long statusCode, const HeaderFields& headerFields)
    : URLResponse(std::move(url), announcedLength(headerFields)), statusCode_(statusCode) {
    for (const auto& [name, value] : headerFields) {
        // A field repeated under another spelling joins the first spelling's entry.
        auto it = headers_.begin();
        for (; it != headers_.end(); ++it) {
            if (headerNameEquals(it->first, name)) break;
        }
        if (it == headers_.end()) {
            headers_.emplace(name, foundation::Value(value));
        } else {
            it->second = foundation::Value(*it->second.asString() + ", " + value);
        }
    }
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
    auto exact = headers_.find(field);
    if (exact != headers_.end()) return exact->second.stringOr("");
    for (const auto& [name, value] : headers_) {
        if (headerNameEquals(name, field)) return value.stringOr("");
    }
    return std::nullopt;
}

}  // namespace platform::network
