#pragma once
// The names a page gives its own site.
#include <string>

#include "extract/document/dom.h"
#include "extract/metadata/site_names.h"

namespace qb::extract::detail {

// The site's names as the page states them: its og:site_name, application-name and
// apple-mobile-web-app-title metas, the JSON-LD publisher, the title and logo text of its links
// to the site's home page (each also without a tagline after a separator), and the names in its
// address, its canonical address and its og:url.
// A name that says the same as the page's meta title is the article's, not the site's, and is
// left out (the address names excepted). Does not change the document.
SiteNameSet readSiteNames(Dom& dom, const std::string& pageUrl, const std::string& publisher,
                          const std::string& metaTitle);

}  // namespace qb::extract::detail
