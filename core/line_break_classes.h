#pragma once
// How each character takes part in breaking text into lines: Unicode's line breaking classes,
// folded into the few kinds a line breaker tells apart.
#include <cstdint>

namespace qb {

namespace line_break {

// Never starts a line: closing brackets and quotes, full stops, commas, colons, exclamation and
// question marks, small kana, the prolonged sound mark, iteration marks, the middle dot and
// ellipses (classes CL, CP, EX, IS, NS, CJ, IN).
inline constexpr std::uint8_t kNoStart = 1;
// Never ends a line: opening brackets and quotes (class OP).
inline constexpr std::uint8_t kNoEnd = 2;
// Quotation marks that may open or close (class QU): kept with the text on both sides unless a
// space parts them.
inline constexpr std::uint8_t kQuote = 4;
// No-break spaces and word joiners (GL, WJ): never a break on either side.
inline constexpr std::uint8_t kGlue = 8;
// The zero width space (ZW): a break may follow it.
inline constexpr std::uint8_t kBreakAfter = 16;
// Blanks that a line breaks at and leaves out at its end: space, tab, the ideographic space
// and the other spaces of fixed widths that may break.
inline constexpr std::uint8_t kSpace = 32;
// Han, kana, fullwidth forms, emoji and East Asian punctuation: a line may break before or
// after them where nothing above forbids it (class ID, and CJK punctuation on its open side).
inline constexpr std::uint8_t kIdeographic = 64;

}  // namespace line_break

namespace detail {
// The flags of ASCII, and the search of the table of the others.
extern const std::uint8_t kAsciiLineBreakFlags[128];
std::uint8_t nonAsciiLineBreakFlags(char32_t cp);
}  // namespace detail

// The line_break flags of a code point; 0 for letters, digits and marks that break only at
// spaces (Latin, Hangul, Arabic, Thai, ...).
inline std::uint8_t lineBreakFlags(char32_t cp) {
    return cp < 0x80 ? detail::kAsciiLineBreakFlags[cp] : detail::nonAsciiLineBreakFlags(cp);
}

}  // namespace qb
