/*
 * Tells block-level HTML elements from other nodes by looking up the tag name in a fixed set.
 */
#include "extract/block_element.h"

#include <set>
#include <string>

#include "extract/dom.h"

namespace qb::extract::detail {

bool isBlockElement(const xmlNode* node) {
    // No br here: startsLine in byline_name.cpp, which breaks text into lines, tests for it
    // separately.
    static const std::set<std::string, std::less<>> kTags = {
        "p",      "h1",     "h2",      "h3",   "h4",      "h5",      "h6",     "ul",    "ol",
        "li",     "dl",     "dt",      "dd",   "blockquote", "pre",  "table",  "figure", "figcaption",
        "hr",     "div",    "section", "article", "main",  "header",  "footer", "aside", "nav",
        "address", "details", "summary", "fieldset", "hgroup", "center", "thead", "tbody", "tfoot",
        "tr",     "td",     "th",      "caption", "form"};
    // Text nodes fail the first test, so their tag name is never looked up.
    return isElement(node) && kTags.count(tagName(node)) > 0;
}

}  // namespace qb::extract::detail
