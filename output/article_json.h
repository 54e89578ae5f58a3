#pragma once
#include <string>

#include "core/article.h"

namespace qb::output {

// The article as a pretty-printed JSON document (members in a fixed order, empty optional
// members left out, invalid UTF-8 replaced), ending with one line feed.
std::string articleJson(const Article& article);

}  // namespace qb::output
