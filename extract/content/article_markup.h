#pragma once
#include <libxml/tree.h>

#include "extract/document/dom.h"

// Elements that a page's microdata marks as a whole article: its item is an article, a post or a
// recipe (schema.org's Article and its kinds, BlogPosting, Recipe).
namespace qb::extract::detail {

// True for an element with itemscope whose itemtype names one of those types, in any vocabulary
// address ("http://schema.org/Recipe", "https://schema.org/NewsArticle").
bool marksArticleItem(const xmlNode* element);

// The longest element below the body that marks an article item, when its link density is at
// most maxLinkDensity, it holds 250 code points at least, and it holds the top candidate or half
// of the body's text; null otherwise.
xmlNode* markedArticleItem(xmlNode* body, const xmlNode* top, double maxLinkDensity);

// Adds the item to the content the scorer chose, in document order: the item takes the place of
// the chosen blocks inside it, and every block outside it stays. A content that holds the item
// already is left as it is. So an item adds what the scorer's blocks left out of it (a recipe's
// ingredients beside its steps) and never takes out a block the scorer kept (the post's opening
// paragraph above the recipe).
void addArticleItem(NodeList& content, xmlNode* item, const xmlNode* body);

}  // namespace qb::extract::detail
