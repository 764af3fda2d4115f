#pragma once
// Why a request could not be signed; the request then goes out unsigned.
#include <variant>

namespace tresk {

enum class DigitalSignatureError {
    invalidRequest,        ///< the request has no body
    invalidEncryptionKey,  ///< no key, or a key without public id
    encryptionError,       ///< kept for completeness; never raised
};

enum class EncryptError {
    invalidSecretKey,  ///< the derived key text is empty
};

using SigningError = std::variant<DigitalSignatureError, EncryptError>;

}  // namespace tresk
