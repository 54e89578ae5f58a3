#pragma once
#include <string>

namespace qb::store::detail {

// Removes the folder with everything in it; a missing folder and every failure are ignored.
void removeFolderQuietly(const std::string& path);

}  // namespace qb::store::detail
