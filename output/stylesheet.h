#pragma once
#include <string>

#include "core/settings.h"

namespace qb::output {

// The record of a named preset; any value outside 0 to 3 gives the comfortable one.
const StyleSettings& presetStyle(int preset);

// The directions of a book's documents: all left to right; mixed (some right to left); or
// a right-to-left book.
enum class BookDirection { ltr, mixed, rtl };

// The e-paper stylesheet for a style. Text aligned left in a left-to-right book aligns to the
// start of the line in the others; a right-to-left book also has its indents on the right.
// Never fails.
std::string buildStylesheet(const StyleSettings& style, BookDirection direction = BookDirection::ltr);

namespace detail {

// One stylesheet number: clamped (fallback when not finite), three decimals at most,
// written with a dot whatever the locale.
std::string cssNumber(double value, double fallback, double min, double max);

}  // namespace detail

}  // namespace qb::output
