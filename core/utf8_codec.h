#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qb::detail {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at text[pos], its code point
// stored in *cp when cp is given; 0 when none starts there (a stray or cut byte, an over-long
// form, a surrogate, a value past U+10FFFF, or pos at or past the end).
inline std::size_t utf8SequenceAt(std::string_view text, std::size_t pos, char32_t* cp = nullptr) {
    if (pos >= text.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const unsigned char lead = p[0];
    std::size_t len = 0;
    char32_t value = 0, min = 0;
    if (lead < 0x80) {
        len = 1, value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2, value = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, value = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, value = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (len > left) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[k] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    if (cp != nullptr) *cp = value;
    return len;
}

// Appends the UTF-8 bytes of a code point (1 to 4 bytes; the value is not checked).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace qb::detail
