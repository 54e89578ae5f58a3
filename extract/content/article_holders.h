#pragma once
#include <functional>
#include <unordered_set>

#include "extract/document/dom.h"

// The elements that hold a page's article, which are no furniture whatever their tag or class.
namespace qb::extract::detail {

// The holders of the article below a root, read in one walk without recursion.
//
// Paragraphs are the innermost blocks that show text (p, div, section, td, pre, blockquote,
// article, main; not a list item or a heading), each counting its text outside links when it has
// a paragraph's length and no more than half of it is links; what the first cleaning pass always
// removes (scripts, forms, what is hidden from sight) holds none. A run is the paragraphs whose
// nearest element around them holds other elements too (a wrapper of one element passes its run
// on; a paragraph named as furniture is a run of its own). A block of furniture is a landmark of
// furniture (fixedRemoval) or an element namedFurniture tells is named so; it holds the
// paragraphs and the text below it that no furniture inside it holds.
//
// The article lies where the longest run lies. When that is inside furniture, the innermost
// block of furniture around it holds the article if it holds two paragraphs at least and more
// paragraph text than the page outside all furniture, the page outside all furniture shows less
// than an article's length (kArticleChars) of text outside links, so that the article would
// otherwise come out empty or nearly so, and the page marks no article (article, main, itemprop
// articleBody) with text outside furniture and not around it. That block and its ancestors below
// the root are the holders. So the boxes of a sidebar, a list of related stories and readers'
// comments, however long, beside an article elsewhere hold nothing, whether that article is
// written in paragraphs or in lines around a table.
class ArticleHolders {
public:
    ArticleHolders(const xmlNode* root, const std::function<bool(const xmlNode*)>& namedFurniture);
    bool holds(const xmlNode* element) const { return chain_.count(element) != 0; }

private:
    std::unordered_set<const xmlNode*> chain_;
};

}  // namespace qb::extract::detail
