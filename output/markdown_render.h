#pragma once
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "output/text_blocks.h"

namespace qb::output::detail {

// The body's children as Markdown: blocks separated by one empty line, no final line feed.
std::string renderMarkdown(xmlNode* body);

BlockList mdBlocks(xmlNode* first);
BlockList mdBlock(xmlNode* element);
std::string mdInline(xmlNode* node);
// Tidies one paragraph's inline Markdown, guards line starts that would read as block
// markup and turns the hard-break markers into Markdown line breaks.
std::string mdParagraph(const std::string& text);
// A backslash before every character that Markdown would read as markup inside a line.
std::string mdEscape(const std::string& text);
// marker + trimmed core + marker, the white space around the core kept outside.
std::string mdWrap(const std::string& text, const std::string& marker);
// A backslash before a run of "#" that ends the text after a blank, which a heading line
// would otherwise drop as its closing sequence.
std::string mdGuardHeadingEnd(const std::string& text);
std::string mdTableRow(std::size_t columns, const std::vector<std::string>& cells);

}  // namespace qb::output::detail
