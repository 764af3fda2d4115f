/*
 * Picks the challenge to answer from a 401 or 407 response and computes the header value that
 * answers it. fromResponse() chooses the header by status and hands it to parse(), which splits it
 * into challenges and keeps the first usable Digest one, or else the first Basic one.
 * authorizationValue() then works from the parameters saved there. It relies on parse() having
 * refused the algorithms and qop lists it cannot compute, and does not check them again.
 */
#include "platform/network/HTTPAuthentication.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/crypto/MD5.hpp"
#include "platform/crypto/OpenSSLRuntime.hpp"
#include "platform/foundation/Base64.hpp"
#include "platform/foundation/HexEncoding.hpp"
#include "platform/network/URLProtectionSpace.hpp"

namespace platform::network {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isTokenChar(char c) { return c != ',' && c != '=' && c != ' ' && c != '\t' && c != '"'; }

// A challenge list: `scheme [param=value, ...], scheme ...` (RFC 7235 section 4.1).
struct ChallengeParser {
    std::string_view text;
    std::size_t at = 0;

    void skipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    std::string token() {
        skipSpace();
        std::size_t begin = at;
        while (at < text.size() && isTokenChar(text[at])) ++at;
        return std::string(text.substr(begin, at - begin));
    }
    // Reads a bare token, or a quoted string without its quotes and escapes: "a\"b" gives a"b. If
    // the closing quote is missing, the rest of the text is the value.
    std::string value() {
        skipSpace();
        if (at >= text.size() || text[at] != '"') return token();
        std::string out;
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\' && at + 1 < text.size()) ++at;
            out += text[at];
        }
        if (at < text.size()) ++at;  // closing quote
        return out;
    }
    struct Challenge {
        std::string scheme;
        std::map<std::string, std::string> parameters;
    };
    // Each item is a scheme (which starts a challenge) or a `name=value` of the current one.
    std::vector<Challenge> all() {
        // What follows a name decides its role: with '=' it is a parameter, otherwise a scheme. So
        // `Basic realm="a", Digest nonce="n", qop="auth"` gives Basic with a realm and Digest with
        // a nonce and a qop. Each pass moves `at` forward, so malformed text cannot stall the
        // loop.
        std::vector<Challenge> out;
        while (at < text.size()) {
            skipSpace();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            std::string name = token();
            if (name.empty()) {
                ++at;  // a stray character
                continue;
            }
            skipSpace();
            if (at < text.size() && text[at] == '=') {
                ++at;
                std::string v = value();
                // A parameter that comes before any scheme is dropped. Names are lowercased
                // because the lookups use lowercase keys, and a repeated name keeps its last
                // value.
                if (!out.empty()) out.back().parameters[lower(name)] = std::move(v);
            } else {
                out.push_back({name, {}});
            }
        }
        return out;
    }
};

std::string md5Hex(std::string_view text) { return foundation::HexEncoding::encode(crypto::MD5::hash(text)); }

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The reverse of the unescaping in value(): without it a quote in a user name or realm
        // would end the string early.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string randomNonce() {
    crypto::OpenSSLRuntime::initialize();
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "0000000000000000";
    return foundation::HexEncoding::encode(bytes, sizeof bytes);
}

// Whether a qop list ("auth,auth-int") offers plain "auth", the only one we answer.
bool offersAuth(std::string_view list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        // Without another comma the item runs to the end of the list. For "auth-int, auth" the
        // items are "auth-int" and " auth"; the second matches once trimmed.
        std::size_t comma = std::min(list.find(',', start), list.size());
        std::string item = lower(list.substr(start, comma - start));
        auto first = item.find_first_not_of(" \t");
        if (first != std::string::npos && item.substr(first, item.find_last_not_of(" \t") + 1 - first) == "auth") return true;
        start = comma + 1;
    }
    return false;
}

bool digestIsSupported(const std::map<std::string, std::string>& parameters) {
    auto algorithm = parameters.find("algorithm");
    // A missing algorithm is accepted, since Digest then means MD5.
    if (algorithm != parameters.end()) {
        std::string name = lower(algorithm->second);
        if (name != "md5" && name != "md5-sess") return false;
    }
    auto qop = parameters.find("qop");
    // A missing qop is accepted and selects the older response form. One that is present without
    // auth, even an empty one, rules the challenge out.
    if (qop != parameters.end() && !offersAuth(qop->second)) return false;
    return parameters.count("nonce") > 0;
}

}  // namespace

std::optional<HTTPAuthentication> HTTPAuthentication::parse(std::string_view headerValue) {
    ChallengeParser parser{headerValue};
    std::optional<HTTPAuthentication> basic;
    for (auto& [scheme, parameters] : parser.all()) {
        HTTPAuthentication challenge;
        challenge.parameters_ = std::move(parameters);
        std::string name = lower(scheme);
        // Returning here lets Digest win even when Basic is listed first. An unsupported Digest is
        // passed over, so Basic can still be used.
        if (name == "digest" && digestIsSupported(challenge.parameters_)) {
            challenge.scheme_ = "Digest";
            return challenge;
        }
        if (name == "basic" && !basic) {
            challenge.scheme_ = "Basic";
            basic = std::move(challenge);
        }
    }
    return basic;
}

std::optional<HTTPAuthentication> HTTPAuthentication::fromResponse(const HTTPURLResponse& response) {
    const bool proxy = response.statusCode() == 407;
    if (response.statusCode() != 401 && !proxy) return std::nullopt;
    auto header = response.valueForHTTPHeaderField(proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    if (!header) return std::nullopt;
    auto challenge = parse(*header);
    // parse() sees only the header's text, so the proxy flag has to be set here.
    if (challenge) challenge->proxy_ = proxy;
    return challenge;
}

const char* HTTPAuthentication::authenticationMethod() const {
    return scheme_ == "Digest" ? NSURLAuthenticationMethodHTTPDigest : NSURLAuthenticationMethodHTTPBasic;
}

std::string HTTPAuthentication::parameter(const std::string& name) const {
    auto it = parameters_.find(name);
    return it == parameters_.end() ? std::string() : it->second;
}

std::string HTTPAuthentication::authorizationValue(const URLCredential& credential, std::string_view method,
                                                   std::string_view uri, std::string clientNonce) const {
    if (scheme_ == "Basic") {
        std::string pair = credential.user() + ":" + credential.password();
        return "Basic " + foundation::Base64::encode(foundation::Data(pair.begin(), pair.end()));
    }
    // A caller that passes its own nonce gets a repeatable result.
    if (clientNonce.empty()) clientNonce = randomNonce();
    const std::string realm = this->realm();
    const std::string nonce = parameter("nonce");
    // A qop that is not empty is known to offer auth, because digestIsSupported() checked it.
    const bool useQop = !parameter("qop").empty();
    const std::string nc = "00000001";
    std::string ha1 = md5Hex(credential.user() + ":" + realm + ":" + credential.password());
    // The session variant hashes the first digest again with both nonces, so the client nonce used
    // here must be the one sent below.
    if (lower(parameter("algorithm")) == "md5-sess") ha1 = md5Hex(ha1 + ":" + nonce + ":" + clientNonce);
    // The method and uri are hashed exactly as given, for example "GET:/index.html", so they must
    // match the request line.
    const std::string ha2 = md5Hex(std::string(method) + ":" + std::string(uri));
    const std::string response = useQop ? md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + clientNonce + ":auth:" + ha2)
                                        : md5Hex(ha1 + ":" + nonce + ":" + ha2);
    std::string value = "Digest username=" + quoted(credential.user()) + ", realm=" + quoted(realm) +
                        ", nonce=" + quoted(nonce) + ", uri=" + quoted(uri) + ", response=" + quoted(response);
    if (!parameter("algorithm").empty()) value += ", algorithm=" + parameter("algorithm");
    if (!parameter("opaque").empty()) value += ", opaque=" + quoted(parameter("opaque"));
    // The server needs these values to recompute the hash; they are sent only when the qop form
    // used them.
    if (useQop) value += ", qop=auth, nc=" + nc + ", cnonce=" + quoted(clientNonce);
    return value;
}

}  // namespace platform::network
