#pragma once
// What the upload body needs to know of a stored event payload before it copies the payload's
// text as it is: whether it is one JSON object whose text can go into the body unchanged.
#include "platform/foundation/Value.hpp"

namespace tresk {

struct StoredPayload {
    enum class Shape {
        /// A valid JSON object without nulls (which the body leaves out) and without a top-level
        /// "metadata" entry (which the body rewrites): its text can be copied.
        copyable,
        /// Anything else: it goes through the value graph.
        needsRewriting,
    };
    static Shape of(const platform::foundation::Data& payload);
};

}  // namespace tresk
