#pragma once
#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The block walk and string operations shared by the plain-text and Markdown renderers.
namespace qb::output::detail {

// Element names that open a block of their own; every other element is inline.
extern const std::set<std::string> plainBlockElements;

// One string per block, none of them empty.
using BlockList = std::vector<std::string>;

// What a renderer does at each step of the block walk.
struct BlockRules {
    std::function<BlockList(xmlNode*)> block;             // a block element
    std::function<std::string(xmlNode*)> inlineText;      // any other node
    std::function<std::string(const std::string&)> finish;  // a run of inline text made a block
};

// Levels below a body root that the renderers walk; nesting has no readable plain form
// past a few levels.
inline constexpr int kTextNestingDepth = 128;

// Replaces every element kTextNestingDepth levels below root (root not null) that holds
// other elements by a div with the text of its subtree, so that the recursive renderers
// never go deeper.
void flattenForText(xmlNode* root);

// Blocks of first and its following siblings: block elements give their own blocks, the
// inline runs between them one finished block each (when not empty).
BlockList walkBlocks(xmlNode* first, const BlockRules& rules);

// A quotation: "> " before every line, a bare ">" on empty lines.
std::string quoteBlock(const std::string& content);

// A list of items: the marker is "n. " (ordered, counting from `number`) or "- ";
// itemContent gives an item's text, and an item without text is skipped unnumbered.
std::string listBlock(const xmlNode* list, bool ordered, std::int64_t number,
                      const std::function<std::string(xmlNode*)>& itemContent);

std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator);
// firstPrefix before the first line, restPrefix before later non-empty lines, restPrefix
// without trailing spaces before later empty lines.
std::string prefixLines(const std::string& text, const std::string& firstPrefix, const std::string& restPrefix);
// Spaces collapsed and trimmed per line, at most one empty line in a row, trimmed as a whole.
std::string tidyText(const std::string& text);
// Every run of Unicode white space replaced by one space; nothing trimmed.
std::string collapseSpace(const std::string& text);
// open + the text's core + close, the white space at the text's ends kept outside; the
// text unchanged when it is all white space.
std::string wrapCore(const std::string& text, const std::string& open, const std::string& close);

}  // namespace qb::output::detail
