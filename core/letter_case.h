#pragma once
// Capital letters made small, code point by code point, for names and comparisons.

namespace qb {

// The simple lower case of Latin, Greek and Cyrillic capitals; any other code point unchanged.
char32_t lowerCodePoint(char32_t cp);

// lowerCodePoint, and further the capitals of Greek with accents, Cyrillic beyond the basic
// alphabet, Armenian, Latin with Vietnamese and other marks and fullwidth Latin; the final sigma
// is read as sigma. Not full case folding: no code point becomes several.
char32_t foldCodePoint(char32_t cp);

}  // namespace qb
