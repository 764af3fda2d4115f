#pragma once
// URL helpers of the transporter: appending hand-over parameters and opening a URL.
#include <optional>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "links/Source/OVLExport.hpp"

namespace links {

/// `url` with one query item per entry appended after its existing items, in key order. Text
/// values are written as they are and URLs as their absolute text; other values are dropped.
/// None when the result is no valid URL.
OVL_API std::optional<platform::foundation::URL> ovl_urlByAppendingQueryParameters(const platform::foundation::URL& url,
                                                                           const platform::foundation::Dictionary& parameters);

/// Opens `url` when the application can, with the modern call on systems from version 10 on and
/// the older one before; returns whether it could.
OVL_API bool ovl_open(const platform::foundation::URL& url);

}  // namespace links
