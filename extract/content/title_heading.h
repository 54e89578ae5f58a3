#pragma once
#include <string>

#include "extract/document/dom.h"

// The page's own title heading at the top of the chosen content, which the book already shows
// as its title.
namespace qb::extract::detail {

// Removes the first h1 or h2 of the content that repeats the cleaned title or the given title
// when only page furniture stands before it: short lines, other headings, pictures and their
// captions, bylines, dates and kickers. A paragraph of the article's own text before it keeps it,
// as it keeps every heading further down. A heading right after it (no text between) that says
// the same and nothing more (case, punctuation and spaces aside) goes with it.
void removeTitleHeading(Dom& dom, const NodeList& content, const std::string& title, const std::string& givenTitle);

}  // namespace qb::extract::detail
