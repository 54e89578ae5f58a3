#pragma once
// Marks that combine with the character before them.
namespace qb::detail {

// Nonspacing, spacing and enclosing marks (Unicode's Mn, Mc and Me): a vowel sign, a virama,
// an accent.
bool isCombiningMark(char32_t cp);

}  // namespace qb::detail
