#pragma once
#include <libxml/tree.h>

#include "extract/document/dom.h"

// The blocks of two choices of a page's article taken together.
namespace qb::extract::detail {

// Every block of either choice below the root, in the page's order, each once; a block that lies
// inside another chosen block goes with it. One walk of the root's elements.
NodeList uniteChoices(const xmlNode* root, const NodeList& first, const NodeList& second);

}  // namespace qb::extract::detail
