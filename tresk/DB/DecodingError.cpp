/*
 * Turns a decoding failure into readable text and wraps that text, with a domain and numeric code,
 * in an error value.
 */
#include "tresk/DB/DecodingError.hpp"

namespace tresk {

std::string localizedDescription(DecodingError error) {
    switch (error) {
        case DecodingError::isNil:
            return "It appears as if something is missing in the loaded data.";
        case DecodingError::cantDecode:
            return "Can't decode entities from provided data. It appears as if saved data schema is different from "
                   "models schema. Have you changed the model without providing migration? Are migrations set up "
                   "properly and cover all changed properties?";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return {};
}

platform::foundation::Error makeError(DecodingError error) {
    // The enumerator's number becomes the code: cantDecode gives 1.
    return platform::foundation::Error::make(kDecodingErrorDomain, static_cast<long>(error), localizedDescription(error));
}

}  // namespace tresk
