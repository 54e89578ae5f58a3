#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/helpers.h"

namespace qb {

// The file's JSON value; null when it cannot be read or is not one valid JSON value.
nlohmann::json readJsonFile(const std::string& path);

// The value's text (indent 2, keys in byte order, no final newline), written atomically.
// Invalid UTF-8 in strings is replaced, never an error. Throws std::runtime_error
// "Could not write <path>" when the file cannot be written.
void writeJsonFile(const std::string& path, const nlohmann::json& value, FileMode mode = FileMode::Default);

}  // namespace qb
