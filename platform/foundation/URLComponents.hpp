#pragma once
// A URL taken apart into its components and put back together. Components are kept in their
// percent-encoded form; the plain getters decode and the plain setters encode with the
// character set of their component. Query items encode everything outside the query set and
// also "&" and "=", but leave "+" alone (it is not a space here).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/URLQueryItem.hpp"

namespace platform::foundation {

class URLComponents {
public:
    URLComponents() = default;
    /// The components of `url` as written (not resolved against a base).
    explicit URLComponents(const URL& url);
    /// No components for text that is not a valid URL reference.
    static std::optional<URLComponents> fromString(std::string_view text);

    /// The URL the components make, or none when they make no valid URL (for instance a path
    /// that does not start with "/" after a host).
    std::optional<URL> url() const;
    /// The text the components make.
    std::string string() const;

    const std::optional<std::string>& scheme() const { return scheme_; }
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }

    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    void setUser(std::optional<std::string> user);
    void setPassword(std::optional<std::string> password);

    std::optional<std::string> host() const;
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    void setHost(std::optional<std::string> host);

    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) { port_ = port; }

    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    void setPath(std::string_view path);

    std::optional<std::string> query() const;
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    void setQuery(std::optional<std::string> query);
    /// Refuses (returns false, nothing changed) text that is not validly percent-encoded.
    bool setPercentEncodedQuery(std::optional<std::string> query);

    /// The query split at "&", each part at its first "="; none when there is no query. An empty
    /// query ("app://h?") is one item of empty name and no value, as each part between "&"s is.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    /// Replaces the query; none or an empty list removes it, so that items read back as written.
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    std::optional<std::string> fragment() const;
    void setFragment(std::optional<std::string> fragment);

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace platform::foundation
