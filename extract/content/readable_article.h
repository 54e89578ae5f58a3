#pragma once

// The readable-article road for web pages: metadata read while the page is whole, cleaning,
// content chosen by the scorer, sanitising, and the article's metadata from a fixed order of
// sources. The title has one order for the whole book (articleTitle): the heading the content
// leaves out at its top is the one that repeats that title.

#include <string>
#include <vector>

#include "core/article.h"
#include "extract/document/dom.h"

namespace qb::extract::detail {

// One web page to extract.
struct HtmlSource {
    std::string html;        // the page's HTML as received
    std::string url;         // base for relative links and the article's sourceUrl; may be empty
    qb::InputKind kind = qb::InputKind::html;
    std::string capturedAt;  // from a bookmarklet payload, else empty
    std::string fileName;    // last title fallback; may be empty
    std::string title;       // from a bookmarklet payload (trimmed), else empty
};

// The article of one web page. Reports no failure of its own; lines for the user go to
// warnings when given.
qb::Article extractHtml(const HtmlSource& source, const qb::ExtractOptions& options,
                        std::vector<std::string>* warnings = nullptr);
// The same for a page held elsewhere, so that it is not copied: `html` stands for source.html,
// which is not read.
qb::Article extractHtml(const std::string& html, const HtmlSource& source, const qb::ExtractOptions& options,
                        std::vector<std::string>* warnings = nullptr);

// Unwraps every form under the root that holds more than half of the root's text, so that a
// page whose framework wraps the whole content in one form does not lose it with the forms.
void unwrapPageForms(Dom& dom, xmlNode* root);

// The page's base for relative links: its own address, or what a base element with an
// http(s) target makes of it.
std::string pageBaseUrl(Dom& dom, const std::string& pageUrl);

// The text of the first paragraph with text of a sanitised body; more than 280 code points
// are cut to 277 plus "...". Empty when no paragraph has text.
std::string leadParagraph(const std::string& cleanBody);
// The same for the body element of a parsed clean body.
std::string leadParagraph(const xmlNode* body);

}  // namespace qb::extract::detail
