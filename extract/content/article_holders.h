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
// removes (scripts, forms, what is hidden from sight) holds none. A block of furniture (a landmark
// of furniture, or an element namedFurniture tells is named so) holds the paragraphs below it that no other furniture inside it holds. The
// block of furniture that holds the most paragraph text holds the article when that is two
// paragraphs at least and more than the paragraph text outside all furniture (twice as much when
// that rest has an article's length, kArticleChars), unless the page marks an article (article,
// main, itemprop articleBody) with text outside furniture and not around that block. The block
// and its ancestors below the root are the holders; the others, a page's related stories or
// readers' comments beside the article, hold nothing.
class ArticleHolders {
public:
    ArticleHolders(const xmlNode* root, const std::function<bool(const xmlNode*)>& namedFurniture);
    bool holds(const xmlNode* element) const { return chain_.count(element) != 0; }

private:
    std::unordered_set<const xmlNode*> chain_;
};

}  // namespace qb::extract::detail
