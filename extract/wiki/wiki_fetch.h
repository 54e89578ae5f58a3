#pragma once
#include "extract/fetch/http.h"

#include <string>

namespace qb::extract {

// Fetches one encyclopedia article, given by its article URL, through the MediaWiki
// parse API and wraps its HTML in a small page with an h1#firstHeading and a
// div#mw-content-text. On success effectiveUrl is the canonical article URL (after
// redirects between articles) and the body is UTF-8. Never throws.
HttpResult fetchWikipediaArticle(const std::string& url);

}  // namespace qb::extract

namespace qb::extract::detail {

// The page that wraps an article's parsed HTML: a title element, h1#firstHeading and
// div#mw-content-text around the HTML, which is copied unchanged.
std::string wikiArticlePage(const std::string& lang, const std::string& title, const std::string& html);

// "https://" + host + "/wiki/" + the title with "_" for blanks, fully percent-encoded.
std::string wikiCanonicalUrl(const std::string& host, const std::string& title);

}  // namespace qb::extract::detail
