#pragma once
#include <string>
#include <vector>

#include "app/core/status_records.h"
#include "core/article.h"

namespace qb::app {

// Every run of ASCII white space as one blank, none at either end; bytes of 128 and above
// are never white space.
std::string collapseSpaces(const std::string& text);

// The article's preview text as display blocks: paragraphs, headings (a line equal to one of
// the next four table-of-contents entries, matched in order) and single blank separators,
// never a blank one first. Pure; safe on any thread.
std::vector<PreviewBlock> previewBlocks(const Article& article);

}  // namespace qb::app
