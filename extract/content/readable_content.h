#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "extract/content/content_score.h"
#include "extract/document/dom.h"

// The article's content in a web page: the page cleaned, its furniture stripped by name and the
// content chosen by the scorer; and, when that keeps too little of the page, chosen again from
// the page parsed anew with its class and id names trusted less.
namespace qb::extract::detail {

// How far the class and id names of a page are trusted.
struct NameTrust {
    bool strip = true;  // blocks named as furniture are removed before scoring
    bool weigh = true;  // names raise or lower the scores of candidates
};

// One choice of the content, in the page it was made in.
struct ContentChoice {
    std::unique_ptr<Dom> reparsed;  // the page as parsed again for this choice, else null
    Dom* dom = nullptr;             // the page the content lies in
    xmlNode* body = nullptr;        // that page's cleaned body
    ScoredContent scored;           // the scorer's choice, title and byline
    bool useCandidate = false;      // the scorer's elements are the content, else the whole body
    std::size_t keptLength = 0;     // code points of the content's text
    std::size_t offeredLength = 0;  // code points of the body's text before furniture was stripped
};

// Code points an article holds at least; a choice that keeps less has missed it.
inline constexpr std::size_t kArticleChars = 500;

// Cleans the page's body with the given trust and lets the scorer choose; the scorer's elements
// are kept when they hold enough of the body's text, else the whole body.
ContentChoice chooseContent(Dom& page, const ShownTitle& shownTitle, NameTrust trust);

// True when the choice kept too little of what its page offers to be the whole article, and the
// page offers more: the scorer found no article, or the choice holds less than an article's
// length, or a small share of the page.
bool keptTooLittle(const ContentChoice& choice);

// True when a later choice, made with less trust in names, holds the article that the first one
// missed: an article's length at least, no more than a little of it in blocks named as furniture
// (a paragraph named so counts as the article's own), and then
//   - where the first choice found no article, only when names still weigh in the later one;
//   - else much more text than the first choice, holding the first choice's words too, unless
//     names weigh in the later one and the first kept less than an article's length.
bool holdsMissedArticle(const ContentChoice& first, const ContentChoice& later, NameTrust laterTrust);

// chooseContent with full trust; when that keeps too little, the html is parsed again and the
// content chosen without stripping named blocks, then without weighing names, then with neither,
// and the first of these that holds the missed article wins. The title, the title shown and the
// byline are always those of the first choice.
ContentChoice chooseReadableContent(Dom& page, const std::string& html, const ShownTitle& shownTitle);

}  // namespace qb::extract::detail
