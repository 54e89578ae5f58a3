#pragma once
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace qb::store::detail {

// Before a store file is replaced: when the file at path holds bytes that its reader would not
// use (text that is not JSON, or a value that isUsable rejects), rename it to
// path + ".bad-" + a UTC time stamp (with "-N" added when that name is taken) and note the new
// name on standard error, so the user's data can be recovered. A missing, empty or all-blank
// file is left alone. Throws std::runtime_error "Could not write " + path when the damaged file
// cannot be moved, so it is never overwritten.
void setAsideIfDamaged(const std::string& path, const std::function<bool(const nlohmann::json&)>& isUsable);

}  // namespace qb::store::detail
