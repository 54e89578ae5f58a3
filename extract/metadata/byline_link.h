#pragma once
// A link to an author's page after "By" where no class marks a byline: "By <a
// href="/author/jane-doe/">Jane Doe</a>". It is the page's byline wherever the page puts it (under
// the headline, below a standfirst and a picture, after the last paragraph, in a caption, "Posted
// in <a>Harbour</a> by <a>Jane Doe</a>"), but not where it names the writer of another piece: in
// an aside, in a list item that does not open with it, in a card that holds another story's
// headline link, or after a title or another role in its line ("Devotions by Mary Oliver",
// "Edited by").
#include "extract/document/dom.h"

namespace qb::extract::detail {

// True for a link to an author's page right after "By" ("von", "par", "por") that stands where the
// page's byline does.
bool isByAuthorLink(const xmlNode* element);

}  // namespace qb::extract::detail
