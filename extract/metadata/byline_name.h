#pragma once
#include <libxml/tree.h>

#include <string>

// The author's name in a byline element.
namespace qb::extract::detail {

// Whether a byline's links to a category and its text left to screen readers are read as names.
// A page looks for a byline that names someone without them first: a block that holds only a
// category link or "Share this story" gives way to the byline after it, and "By <a
// rel="tag">Jane Doe</a>" names her when no byline does.
enum class Asides { passedOver, read };

// The name or names that a byline element gives, or "" when it gives none. Where elements inside
// it hold the name (a link to the author's page, an element marked as the author's name or whose
// class ends in "author", a byline block inside a container that also holds buttons), their
// names, joined as the byline joins them ("Jane Doe and John Roe"); links to one author's pages
// give that author once, by the link whose text is the name its address says. Otherwise the name
// in the byline's own text (nameInLine), line by line: a line that starts with "By" holds the
// name. A byline link in a line that holds other names ("By <a>Jane Doe</a> and <a>John
// Roe</a>") gives them all, and so do bylines of one kind side by side in a line ("<span
// class="byline">" for each author), up to a credit or an editor between them. A byline whose
// "By" leaves no name reads its category links and text for screen readers at once. A meta gives
// its content.
std::string bylineName(const xmlNode* byline, Asides asides);

// True for the address of a page about an author: a path part such as "author", "people",
// "profile", "staff" or "contributors", a page named "author-…", or an "author" query key
// ("/author/jane-doe/", "/toireporter/author-Jane-Doe-13399.cms", "/search?author=Jane+Doe").
bool isAuthorPage(const std::string& href);

// Which author an author's page is about, in small letters: the path part after "author" (or
// "people", ...), the rest of a page named "author-…", or the "author" query value, without a
// file extension ("jane-doe" of "/author/jane-doe/feed/"); "" for no author's page.
std::string authorPageKey(const std::string& href);

// The name that the page's first link to the author's page at `address` gives (a link to a page
// about the same author, "/about/editors/jane-doe/" for ".../editors/jane-doe"), or "" when the
// address is no author's page or no link to it gives a name.
std::string authorPageName(const xmlNode* root, const std::string& address);

}  // namespace qb::extract::detail
