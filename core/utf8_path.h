#pragma once
#include <filesystem>
#include <string>

namespace qb::detail {

// A platform path from a UTF-8 string. Throws std::filesystem::filesystem_error
// "Cannot convert character sequence" when the text is not valid UTF-8.
std::filesystem::path utf8Path(const std::string& utf8);

// True when the text is well-formed UTF-8 (no over-long forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const std::string& text);

}  // namespace qb::detail
