/*
 * Collects the unbroken run of headings and paragraphs at the top of a parent that say just the
 * title.
 */
#include "extract/markdown/title_repeat.h"

#include "core/same_words.h"

namespace qb::extract::detail {

namespace {

bool holdsPicture(const xmlNode* block) {
    for (const xmlNode* n = block->children; n != nullptr; n = nextBelow(block, n)) {
        if (hasTag(n, "img")) return true;
    }
    return false;
}

bool repeatsTitle(const xmlNode* block, const std::string& title) {
    return (isHeading(block) || hasTag(block, "p")) && !holdsPicture(block) &&
           saysSameWords(textContent(block), title);
}

}  // namespace

NodeList leadingTitleRepeats(const xmlNode* parent, const std::string& title) {
    NodeList repeats;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (isText(child)) {
            // White space between blocks does not end the run, and neither does a node that is
            // neither text nor element, as it meets no break.
            if (hasVisibleText(child)) break;
        } else if (isElement(child)) {
            if (!repeatsTitle(child, title)) break;
            repeats.push_back(child);
        }
    }
    return repeats;
}

}  // namespace qb::extract::detail
