#pragma once
#include <libxml/tree.h>

#include "extract/document/dom.h"

// The blocks beside the article's: those that stand apart from it.
namespace qb::extract::detail {

// True for a block that lists teasers of other pages: below the wrappers that hold it alone, three
// boxes or more (divisions, sections, articles, list items) and nothing but headings beside them,
// each box short and holding a link to another page.
bool listsTeasers(const xmlNode* block);

}  // namespace qb::extract::detail
