/*
 * Takes a URL apart, lets its parts be changed one by one and joins them again. Setters for plain
 * text encode on the way in and the matching getters decode on the way out, so string can join the
 * stored parts without touching them. url hands that text to URL::fromString, which has the last
 * word on validity. An unset query or fragment leaves out its delimiter, while an empty one keeps
 * it.
 */
#include "platform/foundation/URLComponents.hpp"

namespace platform::foundation {
namespace {

// Characters each component keeps as they are, beyond the unreserved ones.
constexpr std::string_view kUserAllowed = "!$&'()*+,;=";
// Brackets and the colon stay as they are so that an IP literal such as "[::1]" survives.
constexpr std::string_view kHostAllowed = "!$&'()*+,;=[]:";
constexpr std::string_view kPathAllowed = "!$&'()*+,;=:@/";
constexpr std::string_view kQueryAllowed = "!$&'()*+,;=:@/?";
// Without "&" and "=" here, a value "a&b=c" is written "a%26b%3Dc" and queryItems reads it back
// whole.
constexpr std::string_view kQueryItemAllowed = "!$'()*+,;:@/?";

// Text with a bad escape comes back undecoded, so nullopt means only that the component is unset.
std::optional<std::string> decoded(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return percentDecode(*text).value_or(*text);
}

std::optional<std::string> encoded(const std::optional<std::string>& text, std::string_view allowed) {
    if (!text) return std::nullopt;
    return percentEncode(*text, allowed);
}

// Refuses controls, the space, DEL, non-ASCII bytes and "#", which would start the fragment when
// the text is parsed again. percentDecode runs just to check the escapes.
bool validlyEncoded(std::string_view text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '#') return false;
    }
    return percentDecode(text).has_value();
}

}  // namespace

URLComponents::URLComponents(const URL& url)
    : user_(url.user()),
      password_(url.password()),
      host_(url.host()),
      port_(url.port()),
      path_(url.path()),
      query_(url.query()),
      fragment_(url.fragment()) {
    // URL marks a missing scheme with empty text. Copied as a set value, it would make string
    // begin with ":".
    if (!url.scheme().empty()) scheme_ = url.scheme();
}

std::optional<URLComponents> URLComponents::fromString(std::string_view text) {
    auto url = URL::fromString(text);
    if (!url) return std::nullopt;
    return URLComponents(*url);
}

std::string URLComponents::string() const {
    std::string text;
    if (scheme_) text += *scheme_ + ":";
    // A port or user alone still needs "//": port 80 by itself gives "//:80".
    if (host_ || user_ || password_ || port_) {
        text += "//";
        if (user_ || password_) {
            text += user_.value_or("");
            if (password_) text += ":" + *password_;
            text += "@";
        }
        text += host_.value_or("");
        if (port_) {
            text += ':';
            text += std::to_string(*port_);
        }
    }
    text += path_;
    if (query_) text += "?" + *query_;
    if (fragment_) text += "#" + *fragment_;
    return text;
}

std::optional<URL> URLComponents::url() const {
    bool hasAuthority = host_ || user_ || password_ || port_;
    // Host "h.com" and path "x" would join to "//h.comx", which names a different host.
    if (hasAuthority && !path_.empty() && path_.front() != '/') return std::nullopt;
    // Without an authority a path may not start with "//", or it would read back as one.
    if (!hasAuthority && path_.starts_with("//")) return std::nullopt;
    return URL::fromString(string());
}

std::optional<std::string> URLComponents::user() const { return decoded(user_); }
std::optional<std::string> URLComponents::password() const { return decoded(password_); }
void URLComponents::setUser(std::optional<std::string> user) { user_ = encoded(user, kUserAllowed); }
void URLComponents::setPassword(std::optional<std::string> password) { password_ = encoded(password, kUserAllowed); }

std::optional<std::string> URLComponents::host() const { return decoded(host_); }
void URLComponents::setHost(std::optional<std::string> host) { host_ = encoded(host, kHostAllowed); }

std::string URLComponents::path() const { return percentDecode(path_).value_or(path_); }
void URLComponents::setPath(std::string_view path) { path_ = percentEncode(path, kPathAllowed); }

std::optional<std::string> URLComponents::query() const { return decoded(query_); }
void URLComponents::setQuery(std::optional<std::string> query) { query_ = encoded(query, kQueryAllowed); }

bool URLComponents::setPercentEncodedQuery(std::optional<std::string> query) {
    if (query && !validlyEncoded(*query)) return false;
    query_ = std::move(query);
    return true;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    std::string_view rest = *query_;
    while (true) {
        // Splitting comes before decoding, so an escaped "%26" inside a value does not cut it.
        // "a=1&&b" gives "a" with "1", an empty name without value, and "b" without value.
        auto amp = rest.find('&');
        std::string_view part = rest.substr(0, amp);
        URLQueryItem item;
        auto eq = part.find('=');
        std::string_view name = part.substr(0, eq);
        item.name = percentDecode(name).value_or(std::string(name));
        if (eq != std::string_view::npos) {
            std::string_view value = part.substr(eq + 1);
            item.value = percentDecode(value).value_or(std::string(value));
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    // No items make no query: the empty query is the one item of empty name and no value.
    if (!items || items->empty()) {
        query_.reset();
        return;
    }
    std::string query;
    for (const auto& item : *items) {
        // Comparing addresses finds the first item even when a later one has equal contents.
        if (&item != &items->front()) query += "&";
        query += percentEncode(item.name, kQueryItemAllowed);
        if (item.value) {
            query += '=';
            query += percentEncode(*item.value, kQueryItemAllowed);
        }
    }
    query_ = std::move(query);
}

std::optional<std::string> URLComponents::fragment() const { return decoded(fragment_); }
// Shares the query's set, which lacks "#", so a "#" in the text becomes "%23".
void URLComponents::setFragment(std::optional<std::string> fragment) { fragment_ = encoded(fragment, kQueryAllowed); }

}  // namespace platform::foundation
