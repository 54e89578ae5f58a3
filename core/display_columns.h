#pragma once
// How many columns of a fixed-width display text takes, as terminals and plain-text viewers
// show it.
#include <cstddef>
#include <string_view>

namespace qb {

// 2 for East Asian wide and fullwidth characters, 0 for combining marks, format characters
// and controls, 1 for every other code point.
std::size_t displayColumns(char32_t cp);
// The columns of UTF-8 text; a byte that is not UTF-8 takes one.
std::size_t displayColumns(std::string_view text);

}  // namespace qb
