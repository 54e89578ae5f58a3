#pragma once
#include "extract/http.h"

#include <string>

namespace qb::extract {

// Fetches one encyclopedia article, given by its article URL, through the MediaWiki
// parse API and wraps its HTML in a small page with an h1#firstHeading and a
// div#mw-content-text. On success effectiveUrl is the canonical article URL (after
// redirects between articles) and the body is UTF-8. Never throws.
HttpResult fetchWikipediaArticle(const std::string& url);

}  // namespace qb::extract
