#pragma once
// The file a command writes with --out.
#include <string>

namespace qb::app {

// Writes the bytes to the path the user gave (through a link to its target); a path that
// names a folder, device, pipe or socket is refused unwritten. On failure prints
// "Error: cannot write PATH" with the reason when it is known, and returns false.
bool writeCliOutput(const std::string& path, const std::string& bytes);

}  // namespace qb::app
