#pragma once
#include <cstdint>
#include <string>

#include "core/article.h"
#include "core/settings.h"

namespace qb::output {

// An OutputFile with its fields in order; data is moved in.
OutputFile makeOutputFile(const std::string& fileName, const std::string& mimeType, std::string data,
                          OutputFormat format, std::int32_t pages);

// The title as outputs show it: white space collapsed, "Untitled" when empty.
std::string displayTitle(const Article& article);

}  // namespace qb::output
