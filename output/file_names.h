#pragma once
#include <string>

#include "core/article.h"
#include "core/settings.h"

namespace qb::output {

// A base name (no extension) safe on Windows and on the reader: forbidden characters become
// spaces, white space collapses, the user's length, case and space options apply, reserved
// device names get a "_" in front. Never empty ("untitled").
std::string sanitizeFilename(const std::string& name, const FilenameSettings& settings);

// The user's template filled from the article, separators left by empty fields tidied,
// sanitised, plus "." and the format's extension.
std::string expandFilenameTemplate(const Article& article, OutputFormat format, const FilenameSettings& settings);

namespace detail {

// The longest base name in UTF-8 bytes: with "." + the longest extension and the atomic
// writer's temporary suffix (".tmp.<pid>.<n>") the name still fits a 255-byte file name.
inline constexpr std::size_t kMaxFilenameBytes = 255 - 5 - 22;

// Removes ".", " " and every code point of extra from both ends.
std::u32string trimNameChars(const std::u32string& text, const std::u32string& extra);

}  // namespace detail
}  // namespace qb::output
