#pragma once
#include <string>

// Number reading independent of the process locale.
namespace qb::extract::detail {

// strtod in the "C" locale: leading white space, a sign, decimal or hexadecimal digits, an
// exponent, infinity and NaN. `consumed` receives the number of bytes read (0: no number).
double parseCDouble(const std::string& text, std::size_t& consumed);

}  // namespace qb::extract::detail
