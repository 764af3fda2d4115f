#include "platform/foundation/Base64.hpp"

#include <openssl/evp.h>

namespace platform::foundation {

std::string Base64::encode(const Data& data) {
    std::string text;
    appendEncoded(text, data);
    return text;
}

void Base64::appendEncoded(std::string& out, const Data& data) {
    if (data.empty()) return;
    std::size_t start = out.size();
    out.resize(start + 4 * ((data.size() + 2) / 3) + 1);  // EVP_EncodeBlock ends with a NUL
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), data.data(), static_cast<int>(data.size()));
    out.resize(start + static_cast<std::size_t>(written < 0 ? 0 : written));
}

std::optional<Data> Base64::decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return Data{};
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            // Padding only at the very end, at most two.
            if (i < text.size() - 2) return std::nullopt;
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    Data data(text.size() / 4 * 3);
    int written = EVP_DecodeBlock(data.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding bytes as output; drop them.
    data.resize(static_cast<std::size_t>(written) - padding);
    return data;
}

}  // namespace platform::foundation
