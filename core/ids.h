#pragma once
#include <string>

namespace qb {

// True when the identifier is not empty and holds only ASCII letters, digits, "-" and "_",
// so it can safely name a folder.
bool isValidId(const std::string& id);

}  // namespace qb
