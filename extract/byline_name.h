#pragma once
#include <libxml/tree.h>

#include <string>

// The author's name in a byline element.
namespace qb::extract::detail {

// The name or names that a byline element gives, or "" when it gives none. Where elements inside
// it hold the name (a link to the author's page, an element marked as the author's name), their
// names, joined as the byline joins them ("Jane Doe and John Roe"); otherwise the name in the
// byline's own text (nameInLine), line by line: a line that starts with "By" holds the name.
std::string bylineName(const xmlNode* byline);

// True for the address of a page about an author: a path part such as "author", "people" or
// "staff", or an "author" query key ("/author/jane-doe/", "/blog/search?author=Jane+Doe").
bool isAuthorPage(const std::string& href);

// The name that the page's first link to the author's page at `address` gives (a link whose
// address ends in the same part, "/about/editors/jane-doe/" for ".../editors/jane-doe"), or ""
// when the address is no author's page or no link to it gives a name.
std::string authorPageName(const xmlNode* root, const std::string& address);

}  // namespace qb::extract::detail
