#pragma once
// The article's own title among the titles a page states: not the site's name, nor a
// description, nor either beside the article's title.
#include <string>
#include <vector>

#include "extract/dom.h"
#include "extract/json_ld.h"
#include "extract/site_names.h"

namespace qb::extract::detail {

// The titles a page states and the names of its site, read before the page is cleaned.
struct PageTitles {
    std::string element;                // the title element's collapsed text
    std::string meta;                   // the meta title (og:title, twitter:title, ...)
    std::string headline;               // the JSON-LD headline, else its name
    std::string name;                   // the JSON-LD name
    std::vector<std::string> headings;  // the texts of the page's first h1 elements
    std::string singleHeading;          // the text of the page's h1 when it has exactly one
    SiteNameSet site;
};

// The most h1 texts PageTitles keeps.
inline constexpr std::size_t kMaxTitleHeadings = 16;

PageTitles readPageTitles(Dom& dom, const JsonLdInfo& ld, const std::string& elementTitle,
                          const std::string& pageUrl);

// The JSON-LD title to try first: its headline, or its name when no other title of the page
// says the headline and one says the name (the headline is then a description of the subject),
// unless the name is the site's.
std::string linkedDataTitle(const PageTitles& titles);

// The chosen title without the site's name beside it; when it is only the site's name, the
// first of the meta title, the JSON-LD name and the single h1 that names something else.
std::string articleTitle(const std::string& chosen, const PageTitles& titles);

}  // namespace qb::extract::detail
