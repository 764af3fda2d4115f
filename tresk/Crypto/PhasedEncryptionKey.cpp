#include "tresk/Crypto/PhasedEncryptionKey.hpp"

#include <cmath>
#include <cstdint>

namespace tresk {

std::optional<PhasedEncryptionKey> PhasedEncryptionKey::make(const Encryptor& encryptor, const EncryptionKey& keyProvider,
                                                             double timestamp) {
    // Outside the 64-bit range the conversion would be undefined; such a time signs nothing.
    if (!std::isfinite(timestamp) || timestamp < -9.2e18 || timestamp > 9.2e18) return std::nullopt;
    std::string text = std::to_string(static_cast<std::int64_t>(timestamp));
    std::string base = keyProvider.encryptionKey();
    if (base.empty()) return std::nullopt;
    return PhasedEncryptionKey(encryptor.hmac_encryptString(text, base), keyProvider.publicId());
}

}  // namespace tresk
