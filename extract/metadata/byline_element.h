#pragma once
// The page's byline: the one place that says which element is a byline and which byline is the
// page's. A byline is an element that rel="author", an itemprop holding "author", or a class or id
// holding "byline", "author" (not in "authoring", "authority" or "authorize", nor after a part
// that names someone else's role: "photo-author", "quote-author", "testimonial-author",
// "news-list-author"), "dateline" or "writtenby" mark, whose text is of a byline's length (1 to
// 99 code points); an itemprop that says the element is something else (a headline, a date, the
// publisher) wins over its class. The page's byline is the first in document order; elements that
// never hold the article's byline are passed over with all they hold: hidden ones, scripts,
// controls, quotations, items that microdata marks as a comment, the publisher or a review, and
// blocks named as other people's words (comments, related or promoted stories, advertising, an
// author's bio box, a picture's licence) unless they hold the article or most of the page's text.
// A byline in a figure's caption is a credit or a quote's speaker, and no byline, unless it is an
// author's card: the caption's only text, in a figure classed as the author's or linking to the
// author's page. So is a byline in the
// line of a rel="license" link. In navigation, and in a page header that holds navigation, only
// rel="author" and itemprop="author" mark a byline.
#include <cstddef>
#include <string>

#include "extract/document/dom.h"

namespace qb::extract::detail {

// Code points of the longest byline.
inline constexpr std::size_t kMaxBylineLength = 99;

// True when rel, itemprop, class or id mark the element as a byline.
bool isBylineCandidate(const xmlNode* element);
// True when a class name of the element ends in the word "author": "author", "citation-author",
// "c-article__author" (not "author-desc", "authoring", "photo-author").
bool classNamesAuthor(const xmlNode* element);

// The first byline below the root, or null.
xmlNode* findByline(xmlNode* root);

// The name the page's byline gives (bylineName): the first byline below the root that gives one
// without its category links and text for screen readers, a byline of a date alone giving way to
// the next; when none does, the first link to an author's page right after a "By" that opens its
// line, close to the page's headline ("By <a href="/author/jane-doe/">Jane Doe</a>"); then the
// first byline that gives one with them; "" when none does.
std::string pageBylineName(xmlNode* root);

}  // namespace qb::extract::detail
