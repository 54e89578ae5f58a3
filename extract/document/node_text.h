#pragma once

// The text under a document node, with block boundaries kept apart, and word counts.

#include <libxml/tree.h>

#include <string>

namespace qb::extract::detail {

// Appends the text under the node to `out`: text as it is, one blank after each block-level
// element (paragraphs, list items, cells, headings, line breaks, ...), inline elements joined.
void nodeText(const xmlNode* node, std::string& out);

// The number of words under the node (qb::countWords of nodeText).
int countWords(const xmlNode* node);

// The number of words of an HTML fragment; 0 for a blank one.
int countHtmlWords(const std::string& html);

}  // namespace qb::extract::detail
