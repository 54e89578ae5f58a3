#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qb::detail {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at text[pos], its code point
// stored in *cp when cp is given; 0 when none starts there (a stray or cut byte, an over-long
// form, a surrogate, a value past U+10FFFF, or pos at or past the end).
std::size_t utf8SequenceAt(std::string_view text, std::size_t pos, char32_t* cp = nullptr);

// Appends the UTF-8 bytes of a code point (1 to 4 bytes; the value is not checked).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace qb::detail
