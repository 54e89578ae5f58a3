#include "extract/content/sibling_blocks.h"

#include <string>
#include <string_view>

#include "extract/content/content_score.h"

namespace qb::extract::detail {

namespace {

// Code points of the longest short box: a teaser, a sign-up, a sidebar's note.
constexpr std::size_t kShortBox = 200;

// True when the element holds a link to another page, not one that only names a place of its own.
bool holdsOutwardLink(const xmlNode* element) {
    for (const xmlNode* cur = element->children; cur != nullptr; cur = nextBelow(element, cur)) {
        if (!isElement(cur) || !hasTag(cur, "a")) continue;
        std::string copy;
        const std::string_view href = attrView(cur, "href", copy);
        if (!href.empty() && href.front() != '#') return true;
    }
    return false;
}

}  // namespace

bool listsTeasers(const xmlNode* block) {
    NodeList children = childElements(block);
    while (children.size() == 1) children = childElements(children.front());
    std::size_t teasers = 0;
    for (const xmlNode* child : children) {
        if (!showsText(child) || isHeading(child)) continue;
        const bool box = hasTag(child, "div") || hasTag(child, "section") || hasTag(child, "article") ||
                         hasTag(child, "li");
        if (!box || textLength(child) >= kShortBox || !holdsOutwardLink(child)) return false;
        ++teasers;
    }
    return teasers >= 3;
}

}  // namespace qb::extract::detail
