#pragma once
// Numbers as text that crosses the process's edge (headers, replies, links, event data): "." is
// the decimal point whatever the process's locale, so a host that switches to a comma locale
// reads and writes the same.
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

/// The whole text as a finite number: one optional sign ("+" too), digits with an optional "."
/// and exponent. None for anything else (blanks, "1,5", "abc", "nan", "inf", trailing
/// characters, out of range).
std::optional<double> finiteDecimal(std::string_view text);

/// `value` with exactly `fractionDigits` digits after a ".", rounded as printf's "%.Nf" is
/// ("1.50", "-0.25"); "nan" or "inf" (with its sign) for a number that is not finite.
std::string fixedDecimal(double value, int fractionDigits);

}  // namespace platform::foundation
