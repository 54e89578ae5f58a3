#pragma once
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "extract/content/sibling_blocks.h"
#include "extract/document/dom.h"

// Finding the main content of a cleaned page: paragraphs score their ancestors, the best
// ancestor and its related siblings are the content.
namespace qb::extract::detail {

struct ScoreResult {
    bool found = false;  // html is not empty
    std::string html;    // outer HTML of every content element, concatenated
    std::string text;    // collapsed text of every content element, joined by one blank
    std::string title;   // cleanTitle of the page
    std::string byline;  // collapsed text of the byline element (findByline), or ""
};

// Code points of the shortest text the scorer takes for a paragraph.
inline constexpr std::size_t kMinParagraphLength = 25;

// Chooses the content of the page. Inside the content it removes the byline element and the
// title heading that repeats the cleaned title or the given title (removeTitleHeading); later
// headings stay. Never fails: a page without a candidate gives found false, with title and
// byline still filled.
ScoreResult scoreArticle(Dom& dom, const std::string& givenTitle);

// The title the book shows, from the page's cleaned title (cleanTitle of the page as it is
// scored); "" when the page states none.
using ShownTitle = std::function<std::string(const std::string& cleanedTitle)>;

// scoreArticle's choice without serialising it: the result with html left empty (found tells
// whether anything was chosen) and the chosen content elements in order, still in the document.
// The title heading that goes is the one that repeats the title the book shows, which is kept
// as shownTitle; another title of the page at the top of the content stays. Without weighNames
// the class and id of a candidate neither raise nor lower its score, for a page whose names
// mislead.
struct ScoredContent {
    ScoreResult result;
    NodeList nodes;
    std::string shownTitle;
};
// formHolders are the elements that held a form before the cleaning passes took the forms: a short
// box among them (a sign-up) stands apart from the article's blocks.
ScoredContent chooseArticleContent(Dom& dom, const ShownTitle& shownTitle, bool weighNames = true,
                                   const FormHolders& formHolders = {});

// True when some text below the node shows a character; stops at the first.
bool showsText(const xmlNode* node);

// The share of the element's text that sits in links (in-page links count 0.3, an a without href
// none), from 0 to 1.
double linkDensity(const xmlNode* element);

// The page's title element text without the site name part, or the single h1 of the body when
// the title is too short or too long; "" without a title. May create a missing body.
std::string cleanTitle(Dom& dom);

// How much of b's word tokens a covers, from 0 to 1 (0 when either has no token). Tokens are runs
// of letters, digits and "_" of any script, A to Z lower-cased; a phrase of a script written
// without spaces is one token.
double textSimilarity(const std::string& a, const std::string& b);

// The tokens of one text, read once, for textSimilarity with many others.
class TokenSet {
public:
    explicit TokenSet(std::string_view text);
    // textSimilarity of the set's text and this one.
    double coverageOf(std::string_view text) const;

private:
    std::unordered_set<std::string> tokens_;
};

}  // namespace qb::extract::detail
