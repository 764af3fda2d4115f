/*
 * Builds a reply's header dictionary from the raw field list and works out the length handed to
 * the base class. Names that differ only in case are merged into one entry, which lets a lookup
 * that stops at its first match still return the values of a repeated field. The length is taken
 * from the raw fields, before merging.
 */
#include "platform/network/HTTPURLResponse.hpp"

#include <cctype>
#include <unordered_map>
#include <vector>

#include <cstdlib>

namespace platform::network {

namespace {

// The first Content-Length that parses completely and is not negative wins; "12x", "-5" and an
// empty value are passed over, and -1 means none was usable.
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
    // A field repeated under another spelling joins the first spelling's entry. Fields are
    // gathered by lower-cased name first, so a hostile reply with many fields costs linear time.
    std::unordered_map<std::string, std::pair<std::string, std::string>> joined;
    // The hash map has no useful order, so this keeps the order of first arrival.
    std::vector<std::string> order;
    for (const auto& [name, value] : headerFields) {
        std::string lower(name);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "Set-Cookie: a" followed by "set-cookie: b" ends as one Set-Cookie entry with "a, b".
        auto [it, inserted] = joined.try_emplace(lower, name, value);
        if (inserted) {
            order.push_back(std::move(lower));
        } else {
            it->second.second += ", ";
            it->second.second += value;
        }
    }
    for (const auto& lower : order) {
        auto& [spelling, value] = joined[lower];
        headers_.emplace(spelling, foundation::Value(std::move(value)));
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
