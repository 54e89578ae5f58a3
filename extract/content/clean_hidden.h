#pragma once
#include <string>

#include "extract/content/article_holders.h"
#include "extract/document/dom.h"

// The first cleaning pass: everything that never belongs to an article's text (scripts, forms,
// navigation, hidden elements, comments and, on request, page furniture named by class or id).
namespace qb::extract::detail {

// Removes from the root's subtree the fixed tags, hidden elements and comments, and, when
// stripUnlikely is set, blocks whose class or id marks them as page furniture unless they hold
// the article or most of the text, or are a section whose id was made from its own heading. An
// inline element inside running text (a link in a sentence) is no such block and stays, and nor
// is a row or cell of a table that holds data (holdsData). A landmark of furniture (nav, header,
// footer, aside, menu, a landmark role) or a block named as furniture that holds most of the
// root's paragraphs (ArticleHolders) is the article's, and stays.
// The root itself is never removed.
void removeHiddenAndUnlikely(Dom& dom, xmlNode* root, bool stripUnlikely);
// The same with the holders found before (findArticleHolders of the root as it was).
void removeHiddenAndUnlikely(Dom& dom, xmlNode* root, bool stripUnlikely, const ArticleHolders& holders);

// The last step of removeHiddenAndUnlikely with stripUnlikely set, alone: the blocks below the
// root whose class or id marks them as page furniture.
void removeUnlikelyBlocks(Dom& dom, xmlNode* root, const ArticleHolders& holders);

// The holders of the article below the root, among the landmarks of furniture and the blocks
// whose class or id names them as furniture.
ArticleHolders findArticleHolders(const xmlNode* root);

// Removes every comment of the sibling chain that starts at `first` (may be null) and of the
// subtrees of its elements.
void removeComments(Dom& dom, xmlNode* first);

// True when one class or id token marks page furniture (advertising, sharing, comments,
// related stories, cookie banners, navigation and the like).
bool isUnlikelyToken(const std::string& token);

// True when one of the element's class tokens or its id names it as furniture (a page builder's
// word alone does not).
bool isNamedFurniture(const xmlNode* element);

// What marks a token as unlikely: nothing, only a word that page builders give to every block
// ("widget", "cmp"), or a word or pattern of furniture.
enum class UnlikelyMark { none, builder, furniture };
// isUnlikelyToken(token) is unlikelyMark(token) != none.
UnlikelyMark unlikelyMark(const std::string& token);

// True when the token names its element a header and no other furniture: a part of it, between
// "-" and "_", is "header", "heading", "headline" or "title", and no other part or pattern marks
// furniture ("vuln_table_td_header"; not "site-header" or "comments_header").
bool namesOnlyAHeader(const std::string& token);

}  // namespace qb::extract::detail
