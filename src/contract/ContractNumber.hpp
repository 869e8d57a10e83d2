#pragma once

#include <optional>
#include <string_view>

namespace zandrel {

// The number a contract text stands for: the whole text must parse as a C-locale floating-point
// number (what strtod accepts, including exponents, hexadecimal, "inf" and "nan"), with no
// surrounding white space and nothing left over. Typed values and choices are compared through
// it, so "2.0", "2e0" and "2" are the same value.
std::optional<double> contractNumber(std::string_view text);

}  // namespace zandrel
