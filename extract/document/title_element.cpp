/*
 * Walks below root in document order and returns the first title element it meets, without testing
 * root itself.
 */
#include "extract/document/title_element.h"

#include "extract/document/dom.h"

namespace qb::extract::detail {

const xmlNode* pageTitleElement(const xmlNode* root) {
    if (root == nullptr) return nullptr;
    for (const xmlNode* cur = root->children; cur != nullptr;) {
        if (isElement(cur) && (hasTag(cur, "svg") || hasTag(cur, "math"))) {
            // nextBelow would enter the drawing and could return its title.
            cur = nextPastSubtree(root, cur);
            continue;
        }
        if (isElement(cur) && hasTag(cur, "title")) return cur;
        cur = nextBelow(root, cur);
    }
    return nullptr;
}

}  // namespace qb::extract::detail
