#pragma once

// The one door into article extraction: any raw input (fetched page, pasted or dropped HTML,
// text, Markdown, bookmarklet payload, wiki page) becomes a complete article.
//
// Each road takes its title in one order, and the body does not say it again at its top:
//  - a web page, or a bookmarklet's: articleTitle's order (article_title.h); the heading at the
//    top of the content that repeats that title is left out, another title there stays;
//  - an encyclopedia page: as cleanWikipediaPage says (wiki_cleanup.h);
//  - a text: its first non-empty line (at most 120 code points), else the file's name, else
//    "Untitled";
//  - Markdown: its first heading, else its first non-empty line, else the file's name, else
//    "Untitled";
//  in a text or Markdown, the blocks at the top of the body that say only the title go
//  (leadingTitleRepeats).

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
