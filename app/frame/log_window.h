#pragma once
#include <string>

namespace qb::app {

class App;

// The "Log" window while logOpen is set: clear, copy, follow, filter and the lines, failures
// in the error colour.
void drawLogWindow(App& app);

// True when a log text reads as a failure ("fail" or "rror", case-sensitive).
bool isFailureLine(const std::string& text);

}  // namespace qb::app
