#pragma once
#include <string>

#include "core/settings.h"

namespace qb::output {

// The record of a named preset; any value outside 0 to 3 gives the comfortable one.
const StyleSettings& presetStyle(int preset);

// The e-paper stylesheet for a style. Never fails.
std::string buildStylesheet(const StyleSettings& style);

namespace detail {

// One stylesheet number: clamped (fallback when not finite), three decimals at most,
// written with a dot whatever the locale.
std::string cssNumber(double value, double fallback, double min, double max);

}  // namespace detail

}  // namespace qb::output
