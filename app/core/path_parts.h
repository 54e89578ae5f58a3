#pragma once
#include <string>

namespace qb::app {

// The text after the last "/" or "\\"; the whole path when it has neither.
std::string baseNameOf(const std::string& path);

// The lower-case text after the last "." of the file name, without the dot; empty when
// there is no dot or the last dot belongs to a folder name.
std::string extensionOf(const std::string& path);

}  // namespace qb::app
