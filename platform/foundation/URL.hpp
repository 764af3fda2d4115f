#pragma once
// An absolute or relative URL reference, parsed the way the platform's URL(string:) does:
// text that is not a valid RFC 3986 reference (blanks, non-ASCII, bad escapes, "[" or "]" outside
// an IPv6 or IPvFuture literal, a second "@" in the authority, "#" in the fragment, ":" in the
// first segment of a reference without a scheme) gives no URL, and neither does empty text.
// Ports above 65535 are refused too, as the platform refuses them, though RFC 3986 allows any digits.
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class URL {
public:
    static std::optional<URL> fromString(std::string_view text);
    /// A file URL for an absolute path (percent-encoding what must be).
    static URL fileURL(std::string_view path);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    /// Present when the text has an authority ("//...").
    const std::optional<std::string>& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    /// The path as written (still percent-encoded).
    const std::string& path() const { return path_; }
    /// The query without "?" (still percent-encoded), present when the text has a "?".
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    bool isFileURL() const { return scheme_ == "file"; }
    /// The decoded path of a file URL.
    std::string filePath() const;

    /// A copy with one path component appended ("/" inserted as needed, the component encoded).
    URL appendingPathComponent(std::string_view component) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }
    bool operator<(const URL& other) const { return text_ < other.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

/// Percent-encoding helpers shared by URL and its components.
std::string percentEncode(std::string_view text, std::string_view allowedExtra, bool allowUnreserved = true);
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace platform::foundation
