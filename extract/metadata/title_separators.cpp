/*
 * Keeps the fixed table of title separators and tells, for a single code point, whether it has a
 * row there or counts as a symbol. The span and the lookup read the same rows, so they cannot
 * disagree. The symbol test does not use the table and overlaps it: U+2022 passes both, and
 * gapsOf() asks the table first.
 */
#include "extract/metadata/title_separators.h"

#include <array>

namespace qb::extract::detail {

namespace {

// The flags of a row are cutsLastPart, hierarchical and needsBlank, in that order. The eight rows
// with cutsLastPart set must stay on top and in sequence, because the header promises that order
// to cleanTitle.
constexpr std::array<TitleSeparator, 23> kSeparators = {{
    {U'|', "|", true, false, false},
    {U'-', "-", true, false, true},
    {U'\u2013', "\u2013", true, false, false},
    {U'\u2014', "\u2014", true, false, false},
    {U'\\', "\\", true, true, false},
    {U'/', "/", true, true, false},
    {U'>', ">", true, true, false},
    {U'\u00BB', "\u00BB", true, true, false},
    {U':', ":", false, false, false},
    {U'~', "~", false, false, false},
    {U'_', "_", false, false, false},
    {U'\u00A6', "\u00A6", false, false, false},
    {U'\u00B7', "\u00B7", false, false, false},
    {U'\u2015', "\u2015", false, false, false},
    {U'\u2022', "\u2022", false, false, false},
    {U'\u2502', "\u2502", false, false, false},
    {U'\u30FB', "\u30FB", false, false, false},
    {U'\u3001', "\u3001", false, false, false},
    {U'\uFF0D', "\uFF0D", false, false, false},
    {U'\uFF0F', "\uFF0F", false, false, false},
    {U'\uFF1A', "\uFF1A", false, false, false},
    {U'\uFF3F', "\uFF3F", false, false, false},
    {U'\uFF5C', "\uFF5C", false, false, false},
}};

}  // namespace

std::span<const TitleSeparator> titleSeparators() { return kSeparators; }

// The pointer leads into the static table, so it stays valid for the whole run and the caller must
// not free it.
const TitleSeparator* titleSeparator(char32_t cp) {
    for (const TitleSeparator& s : kSeparators) {
        if (s.codePoint == cp) return &s;
    }
    return nullptr;
}

bool isTitleSymbol(char32_t cp) {
    switch (cp) {
        case U'$': case U'+': case U'<': case U'=': case U'>': case U'^': case U'`': case U'|': case U'~':
        case U'*': case U'\u00A2': case U'\u00A3': case U'\u00A4': case U'\u00A5': case U'\u00A6':
        case U'\u00A9': case U'\u00AC': case U'\u00AE': case U'\u00B0': case U'\u00B1': case U'\u00D7':
        case U'\u00F7': case U'\u2022': case U'\u2023': case U'\u2043': case U'\u301C': case U'\u3012':
        case U'\u3013': case U'\u3020': case U'\uFF0B': case U'\uFF1C': case U'\uFF1D': case U'\uFF1E':
        case U'\uFF5C': case U'\uFF5E':
            return true;
        default:
            break;
    }
    // Both ends of a range count; U+2605, for one, falls in the second.
    return (cp >= 0x20A0 && cp <= 0x20CF) ||    // currency
           (cp >= 0x2190 && cp <= 0x2BFF) ||    // arrows, operators, shapes, dingbats, misc symbols
           (cp >= 0xFFE0 && cp <= 0xFFEE) ||    // fullwidth signs
           (cp >= 0x1F000 && cp <= 0x1FAFF);    // pictographs
}

}  // namespace qb::extract::detail
