/*
 * Decides by name alone, through one fixed table, whether a node is a block element, and puts the
 * same test to the nodes of a subtree.
 */
#include "extract/document/block_element.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "extract/document/dom.h"

namespace qb::extract::detail {

bool isBlockElement(const xmlNode* node) {
    // Sorted, for a binary search; the longest name has ten letters.
    static constexpr std::array<std::string_view, 41> kTags = {
        "address", "article", "aside",    "blockquote", "caption", "center", "dd",      "details", "div",
        "dl",      "dt",      "fieldset", "figcaption", "figure",  "footer", "form",    "h1",      "h2",
        "h3",      "h4",      "h5",       "h6",         "header",  "hgroup", "hr",      "li",      "main",
        "nav",     "ol",      "p",        "pre",        "section", "summary", "table",  "tbody",   "td",
        "tfoot",   "th",      "thead",    "tr",         "ul"};
    if (!isElement(node) || node->name == nullptr) return false;
    char lower[12];
    std::size_t length = 0;
    for (const xmlChar* c = node->name; *c != '\0'; ++c) {
        // A thirteenth character would overrun the buffer, and a name that long matches no entry
        // anyway.
        if (length == sizeof lower) return false;
        lower[length++] = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : static_cast<char>(*c);
    }
    // The view carries the length because lower has no terminating zero; "DIV" is looked up as
    // "div".
    return std::binary_search(kTags.begin(), kTags.end(), std::string_view(lower, length));
}

bool holdsBlockBelow(const xmlNode* node) {
    // Starting at the children leaves the node itself out, so a div holding only text gives false.
    // The node must not be null here.
    for (const xmlNode* cur = node->children; cur != nullptr; cur = nextBelow(node, cur)) {
        if (isBlockElement(cur)) return true;
    }
    return false;
}

}  // namespace qb::extract::detail
