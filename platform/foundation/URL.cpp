/*
 * Parses URL references by cutting them apart and builds new ones as text that goes back through
 * the same parser. fromString first checks that the characters are legal, then slices off
 * fragment, query, scheme and authority, and what is left becomes the path; the parts are stored
 * still percent-encoded. fileURL and appendingPathComponent encode what they are given and
 * dereference the parse result directly, so the text they assemble has to be valid. percentEncode
 * and percentDecode work byte by byte.
 */
#include "platform/foundation/URL.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform::foundation {
namespace {

// ASCII classes only: the host's locale must not change what a URL may hold.
bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAlnum(unsigned char c) { return isAlpha(c) || isDigit(c); }
bool isUnreserved(unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(unsigned char c) { return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every character of a valid reference is unreserved, a delimiter, or a well-formed escape.
bool validCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must lie inside the text, so "%4" at the end is refused.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '/' || c == '?' || c == '#' || c == '[' || c == ']' ||
            c == '@')
            continue;
        return false;
    }
    return true;
}

bool holdsAny(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string_view::npos; }

// IPvFuture: "v", hex digits, ".", then unreserved characters, sub-delimiters and ":".
bool validIPvFuture(std::string_view text) {
    if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
    auto dot = text.find('.', 1);
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == text.size()) return false;
    auto version = text.substr(1, dot - 1);
    auto rest = text.substr(dot + 1);
    return std::all_of(version.begin(), version.end(), [](char c) { return isHex(static_cast<unsigned char>(c)); }) &&
           std::all_of(rest.begin(), rest.end(), [](char c) {
               auto u = static_cast<unsigned char>(c);
               return isUnreserved(u) || isSubDelim(u) || c == ':';
           });
}

// What stands between "[" and "]": an IPv6 address (the C library reads exactly the RFC 4291
// text forms, an embedded IPv4 address without leading zeros included; no zone) or IPvFuture.
bool validIPLiteral(std::string_view text) {
    if (validIPvFuture(text)) return true;
    if (text.empty() || text.size() > 45 || holdsAny(text, "%")) return false;
    unsigned char address[16];
    // inet_pton needs a terminated string, which a view does not promise, hence the copy.
    return inet_pton(AF_INET6, std::string(text).c_str(), address) == 1;
}

}  // namespace

// Works on bytes, so "é" in UTF-8 becomes "%C3%A9". A "%" is escaped too unless allowedExtra holds
// it, so text that is already encoded gets encoded twice: "%20" turns into "%2520".
std::string percentEncode(std::string_view text, std::string_view allowedExtra, bool allowUnreserved) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((allowUnreserved && isUnreserved(c)) || allowedExtra.find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// One malformed escape makes the whole text undecodable; filePath then falls back on the raw path.
// A "+" stays a "+", and the decoded bytes are not checked to be UTF-8.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        int value = 0;
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    return out;
}

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty() || !validCharacters(text)) return std::nullopt;
    URL url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    // "[" and "]" only ever delimit an IP literal; "#" starts the one fragment.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment goes first because it may hold "?", ":" and "/", which would mislead the
        // later cuts. In "a?b#c?d" the query is "b" and the fragment "c?d".
        url.fragment_ = std::string(rest.substr(hash + 1));
        if (holdsAny(*url.fragment_, "#[]")) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query_ = std::string(rest.substr(q + 1));
        if (holdsAny(*url.query_, "[]")) return std::nullopt;
        rest = rest.substr(0, q);
    }
    // A scheme is letters, digits, "+", "-", "." before the first ":", starting with a letter.
    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view scheme = rest.substr(0, colon);
        bool valid = isAlpha(static_cast<unsigned char>(scheme[0]));
        for (char c : scheme)
            valid = valid && (isAlnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
        // Text before the colon that is no scheme stays in rest: "a/b:c" goes on as a relative
        // path, while "1a:b" fails the first-segment check further down.
        if (valid && scheme.find('/') == std::string_view::npos) {
            url.scheme_ = std::string(scheme);
            rest = rest.substr(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        // With no slash the authority takes all that remains and the path is empty. Query and
        // fragment are already gone, so only "/" can end it.
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (auto at = authority.find('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            if (holdsAny(userinfo, "[]") || authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
            authority = authority.substr(at + 1);
            auto colon = userinfo.find(':');
            // Without a colon substr takes the whole userinfo. The first colon divides, so "u:p:q"
            // gives user "u" and password "p:q".
            url.user_ = std::string(userinfo.substr(0, colon));
            if (colon != std::string_view::npos) url.password_ = std::string(userinfo.substr(colon + 1));
        }
        // The branches below split off the host and leave in authority just the port part with its
        // colon, or nothing: "[::1]:80" gives host "[::1]", brackets kept, and ":80".
        std::string_view host = authority;
        if (host.starts_with('[')) {
            auto close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view after = host.substr(close + 1);
            host = host.substr(0, close + 1);
            if (!validIPLiteral(host.substr(1, host.size() - 2))) return std::nullopt;
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                authority = after;
            } else {
                authority = {};
            }
        } else if (auto colon = host.find(':'); colon != std::string_view::npos) {  // a host name holds no ":"
            authority = host.substr(colon);
            host = host.substr(0, colon);
        } else {
            authority = {};
        }
        if (!authority.empty()) {
            std::string_view digits = authority.substr(1);
            if (!digits.empty()) {
                int port = 0;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
                if (ec != std::errc() || ptr != digits.data() + digits.size() || port < 0 || port > 65535)
                    return std::nullopt;
                url.port_ = port;
            }
        }
        if (!host.starts_with('[') && holdsAny(host, "[]")) return std::nullopt;
        url.host_ = std::string(host);
    } else if (url.scheme_.empty() && holdsAny(rest.substr(0, rest.find('/')), ":")) {
        return std::nullopt;  // "a:b" without a scheme: the first segment of a relative path holds no ":"
    }
    if (holdsAny(rest, "[]")) return std::nullopt;
    url.path_ = std::string(rest);
    return url;
}

URL URL::fileURL(std::string_view path) {
    std::string text = "file://" + percentEncode(path, "/!$&'()*+,;=:@");
    return *fromString(text);
}

std::string URL::filePath() const { return percentDecode(path_).value_or(path_); }

URL URL::appendingPathComponent(std::string_view component) const {
    std::string base;
    if (!scheme_.empty()) base += scheme_ + ":";
    if (host_) {
        base += "//";
        if (user_) {
            base += *user_;
            if (password_) base += ":" + *password_;
            base += "@";
        }
        base += *host_;
        if (port_) {
            base += ':';
            base += std::to_string(*port_);
        }
    }
    std::string path = path_;
    // Exactly one slash is added where none ends the path: "/a" and "/a/" both lead to "/a/b", and
    // an empty path to "/b".
    if (path.empty() || path.back() != '/') path.push_back('/');
    // The "/" is not among the kept characters, so "a/b" is appended as the single component
    // "a%2Fb".
    path += percentEncode(component, "!$&'()*+,;=:@");
    base += path;
    if (query_) base += "?" + *query_;
    if (fragment_) base += "#" + *fragment_;
    return *fromString(base);
}

}  // namespace platform::foundation
