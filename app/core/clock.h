#pragma once
#include <string>

namespace qb::app {

// Seconds on the steady clock since the first call (which returns about 0); never decreases.
// Any thread.
double monotonicSeconds();

// The local wall-clock time as "HH:MM:SS". Any thread.
std::string clockText();

}  // namespace qb::app
