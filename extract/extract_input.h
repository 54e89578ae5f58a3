#pragma once

// The one door into article extraction: any raw input (fetched page, pasted or dropped HTML,
// text, Markdown, bookmarklet payload, wiki page) becomes a complete article.

#include <string>
#include <vector>

#include "core/article.h"

namespace qb::extract {

// The article of the input. Throws std::runtime_error whose message is a sentence for the user
// when the input holds nothing to extract or the bookmarklet payload is unusable. When warnings
// is given, lines for the user about what extraction had to change (markup nested too deep
// flattened) are appended to it.
qb::Article extractInput(const qb::RawInput& input, const qb::ExtractOptions& options,
                         std::vector<std::string>* warnings = nullptr);

}  // namespace qb::extract
