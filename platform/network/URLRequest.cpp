/*
 * Holds the header logic of a request. Fields sit in a vector, in the order first set, and are
 * found by a linear scan that ignores case. Both setters search before they append, so a name has
 * one entry at most and the first match is the only one.
 */
#include "platform/network/URLRequest.hpp"

#include <algorithm>
#include <cctype>

namespace platform::network {

bool headerNameEquals(std::string_view a, std::string_view b) {
    // The size check comes first because std::equal reads as many characters from b as a has. The
    // unsigned char parameters matter: tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

URLRequest::URLRequest(std::optional<foundation::URL> url, CachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), timeout_(timeoutInterval), cachePolicy_(cachePolicy) {}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    for (const auto& [name, value] : headers_) {
        if (headerNameEquals(name, field)) return value;
    }
    return std::nullopt;
}

void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return headerNameEquals(h.first, field); });
    // An absent value removes the field, but an empty string is stored as a value.
    if (!value) {
        if (it != headers_.end()) headers_.erase(it);
        return;
    }
    if (it != headers_.end()) {
        it->second = std::move(*value);
    } else {
        headers_.emplace_back(std::string(field), std::move(*value));
    }
}

void URLRequest::addValue(std::string value, std::string_view field) {
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return headerNameEquals(h.first, field); });
    if (it == headers_.end()) {
        headers_.emplace_back(std::string(field), std::move(value));
    } else {
        // Adding "b" to a field holding "a" gives "a,b", with no space.
        it->second += ",";
        it->second += value;
    }
}

}  // namespace platform::network
