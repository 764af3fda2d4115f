#pragma once
// The signing classes as the object runtime sees them. Sent to a class's object, an initialiser
// gives a runtime object standing for the new instance (none when a failable one fails):
//   "DigitalSignatureBuilder": "init", "initWithSecretKey:appNamePrivider:"; then "transformRequest:"
//   "HTTPDigitalSigner": "initWithEncryptor:encryptionKeyProvider:appNameProvider:"; then
//       "addDigitalSignatureTo:timestamp:" (the signed request, or none when it cannot be signed)
//   "TreskEncryptionKey": "initWithCompoundKey:"; "PhasedEncryptionKey":
//       "initWithEncryptor:keyProvider:timestamp:"; both then "encryptionKey" and "publicId"
//   "HMACEncryptor": "init"; then "hmac_encryptWithString:secretKey:"
// Objects passed as arguments (an encryptor, a key) are runtime objects of these classes.
#include <string_view>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"

namespace tresk {

class SigningSelectors {
public:
    /// One of the five classes above, by name; none for any other name.
    static platform::objc::Class* runtimeClass(std::string_view name);
    /// The object that the class's messages go to; none for any other name.
    static platform::objc::id classObject(std::string_view name);
};

}  // namespace tresk
