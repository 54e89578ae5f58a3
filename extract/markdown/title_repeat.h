#pragma once
#include <string>

#include "extract/document/dom.h"

// The top of a body whose title was taken from the body itself (a Markdown heading, a text's
// first line): the block that became the title is already shown as the title.
namespace qb::extract::detail {

// The parent's first element children, in order, that repeat the title: each a heading or a
// paragraph that says the title and nothing more (case, punctuation and spaces aside) and holds
// no picture, with nothing but white space before and between them. Stops at the first child
// that is anything else, so a heading that says the title further down is never among them.
NodeList leadingTitleRepeats(const xmlNode* parent, const std::string& title);

}  // namespace qb::extract::detail
