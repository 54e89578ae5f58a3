#pragma once
#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <unordered_set>

#include "extract/document/dom.h"

// The blocks beside the article's: the one that opens with its headline, and those that stand
// apart from it even where they stand between its blocks.
namespace qb::extract::detail {

// The elements that held a form control (a form, an input, a button, a list to choose from, a
// text area) before the cleaning passes took the forms.
using FormHolders = std::unordered_set<const xmlNode*>;

// The elements below the root that hold a form control.
FormHolders findFormHolders(const xmlNode* root);

// The block at or nearest before blocks[from] whose first line says the title, or its longest
// part when separators part it (" - ", " | " ...), and little else; npos for none, or for a title
// longer than any first line read.
std::size_t headlineBefore(const NodeList& blocks, std::size_t from, const std::string& title);

// True when the block holds nothing but its first line: a headline alone, which the book already
// shows as its title.
bool holdsItsFirstLineOnly(const xmlNode* block);

// True for a block that lists teasers of other pages: below the wrappers that hold it alone, three
// boxes or more (divisions, sections, articles, list items) and nothing but headings beside them,
// each box short and holding a link to another page.
bool listsTeasers(const xmlNode* block);

// True for a block that shows text and is mostly links (more than half of its text), a list of
// teasers (listsTeasers), or a short box that held a form (a sign-up).
bool isLinksOrSignUp(const xmlNode* block, const FormHolders& forms);

// True for a block that shows text and stands apart from the article even between its blocks:
// mostly links, a list of teasers, a short box that held a form (a sign-up), or a short box of
// another kind: lines none of which ends a sentence, in a script that marks sentences' ends, not
// all of them a heading or bold, and no list, table, quotation or picture (a sidebar's title over
// a line or two, a date, a count of readers).
bool standsApart(const xmlNode* block, const FormHolders& forms);

}  // namespace qb::extract::detail
