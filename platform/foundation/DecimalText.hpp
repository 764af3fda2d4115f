#pragma once
// Numbers read from text that comes from outside (headers, replies, links): "." is the decimal
// point whatever the process's locale, so a host that switches to a comma locale reads the same.
#include <optional>
#include <string_view>

namespace platform::foundation {

/// The whole text as a finite number: one optional sign ("+" too), digits with an optional "."
/// and exponent. None for anything else (blanks, "1,5", "abc", "nan", "inf", trailing
/// characters, out of range).
std::optional<double> finiteDecimal(std::string_view text);

}  // namespace platform::foundation
