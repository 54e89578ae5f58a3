#pragma once
#include <set>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/document/dom.h"

// An encyclopedia article page (as served, or as built from the MediaWiki parse API) turned into
// an article: page furniture, edit links and link sections removed, images made https, thumbnails
// and galleries made plain figures, formulas shown as their TeX source.
namespace qb::extract {

// The title is the page's first heading (#firstHeading), else its title element without
// " - Wikipedia" (or an en or em dash before it) and what follows, else its first h1, else
// "Untitled"; the content lies below the first heading, so the body does not repeat it.
// Never rejects a page. Only keepInfobox and keepReferences are read here; the whole options
// record goes on to the body sanitiser. An empty sourceUrl stays empty on the article, and the
// English edition's article base is used for resolving instead.
// Lines for the user go to warnings when given.
qb::Article cleanWikipediaPage(const std::string& html, const std::string& sourceUrl,
                               const qb::ExtractOptions& options, std::vector<std::string>* warnings = nullptr);

namespace detail {

// Removes each section under root whose heading (lower-cased, without edit links and markers)
// is one of the names: the heading with its mw-heading wrapper, or its whole section element,
// and everything after it up to the next heading of the same or a higher rank.
void dropSectionsByHeading(Dom& dom, xmlNode* root, const std::set<std::string>& names);

// The text with every "[edit]" marker (any case, blanks allowed inside the brackets) removed.
std::string removeEditMarkers(const std::string& text);

// Appends the text of firstChild, its following siblings and everything below them, leaving out
// edit-section links.
void headingPlainText(const xmlNode* firstChild, std::string& out);

}  // namespace detail
}  // namespace qb::extract
