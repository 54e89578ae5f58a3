#pragma once
#include <string>

namespace qb::app {

// Opens the path (a folder in the file manager) with xdg-open, detached; returns at once and
// reports nothing. An empty path does nothing.
void shellOpen(const std::string& path);

}  // namespace qb::app
