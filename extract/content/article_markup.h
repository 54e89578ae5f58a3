#pragma once
#include <libxml/tree.h>

// Elements that a page's microdata marks as a whole article: its item is an article, a post or a
// recipe (schema.org's Article and its kinds, BlogPosting, Recipe).
namespace qb::extract::detail {

// True for an element with itemscope whose itemtype names one of those types, in any vocabulary
// address ("http://schema.org/Recipe", "https://schema.org/NewsArticle").
bool marksArticleItem(const xmlNode* element);

}  // namespace qb::extract::detail
