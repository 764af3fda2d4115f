/*
 * Finds the local time zone's identifier by asking three sources in turn; each gives nullopt when
 * it has nothing usable, and the next is tried. Zoneinfo paths, from TZ or the symlink, go through
 * one helper that cuts out the identifier. No identifier is checked against the zone database.
 */
#include "platform/foundation/TimeZone.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace platform::foundation {

namespace {

/// "…/zoneinfo/Europe/Berlin" gives "Europe/Berlin".
std::optional<std::string> identifierFromZoneinfoPath(const std::string& path) {
    constexpr std::string_view marker = "zoneinfo/";
    auto at = path.rfind(marker);
    if (at == std::string::npos) return std::nullopt;
    std::string identifier = path.substr(at + marker.size());
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

std::optional<std::string> fromEnvironment() {
    const char* tz = std::getenv("TZ");
    if (!tz || !*tz) return std::nullopt;
    // A leading colon is dropped: ":Europe/Berlin" gives "Europe/Berlin", and a lone ":" counts as
    // unset.
    std::string value = tz[0] == ':' ? tz + 1 : tz;
    if (value.empty()) return std::nullopt;
    if (value[0] == '/') return identifierFromZoneinfoPath(value);
    return value;
}

std::optional<std::string> fromEtcTimezone() {
    std::ifstream file("/etc/timezone");
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<std::string> fromLocaltimeLink() {
    std::error_code ec;
    // The error_code form reports a missing file, or one that is no link, without throwing.
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (ec) return std::nullopt;
    return identifierFromZoneinfoPath(target.string());
}

}  // namespace

TimeZone TimeZone::current() {
    if (auto id = fromEnvironment()) return TimeZone(*id);
    if (auto id = fromEtcTimezone()) return TimeZone(*id);
    if (auto id = fromLocaltimeLink()) return TimeZone(*id);
    return TimeZone("GMT");
}

}  // namespace platform::foundation
