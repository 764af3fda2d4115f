#pragma once
// Universally unique identifiers: random (version 4) ones from OpenSSL's generator, their
// canonical 36-character upper-case text, and parsing of that text in either case.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    /// A new random identifier.
    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    /// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"-shaped text; hex digits of either case.
    static std::optional<UUID> fromString(std::string_view text);

    /// Upper case, as the platform writes it.
    std::string uuidString() const;
    void appendUUIDString(std::string& out) const;
    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    Bytes bytes_;
};

}  // namespace platform::foundation

template <>
struct std::hash<platform::foundation::UUID> {
    std::size_t operator()(const platform::foundation::UUID& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes()) h = h * 131 + b;
        return h;
    }
};
