#pragma once
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "core/article.h"

// Where every road of extraction ends: the cleaned body and the page's metadata become one
// finished article.
namespace qb::extract::detail {

// What an extraction road hands to assembly.
struct ExtractedPage {
    std::string bodyHtml;  // the cleaned article body, an HTML fragment
    qb::InputKind inputKind = qb::InputKind::html;
    std::string title;
    std::string author;
    std::string publishedAt;
    std::string capturedAt;  // the current time when empty
    std::string sourceUrl;
    std::string siteName;
    std::string excerpt;
    std::string language;   // as declared; blank: the language the body's letters name
    std::string direction;  // "rtl", "ltr" or "" as the page declares it
    std::vector<std::string> tags;
};

// The finished article: headings numbered "sec-1", "sec-2", ... with a table of contents,
// duplicate and stray ids removed, in-page links following their headings, the images listed,
// words counted, the body serialised as XHTML, and identifier, title, time and language set.
// Without a declared language the body's letters name it and, without a declared direction too,
// decide the direction; a direction is stored only where the language does not imply it, and a
// dir attribute of the body stays only where it turns the direction around it.
// Every text field comes out as valid UTF-8.
qb::Article assembleArticle(const ExtractedPage& page);
// The same for a body already parsed: `body` stands for the body element of
// parseHtmlFragment(page.bodyHtml), which is not read; the subtree is changed in place.
qb::Article assembleArticle(const ExtractedPage& page, xmlNode* body);

}  // namespace qb::extract::detail
