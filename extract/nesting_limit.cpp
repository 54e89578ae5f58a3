/*
 * Walks a libxml2 tree in document order, either to unwrap elements that lie too deep or to report
 * that there are some. Both walks climb by parent pointers instead of recursing, so the depth of
 * the markup cannot exhaust the stack.
 */
#include "extract/nesting_limit.h"

#include "extract/node_link.h"

namespace qb::extract::detail {

const char* const deepNestingWarning =
    "The page nests its markup more than 2048 levels deep; the deeper levels were flattened, their text is kept.";

namespace {

bool hasElementChild(const xmlNode* node) {
    for (const xmlNode* c = node->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

// Moves the node's children to just before it and frees the emptied node.
void unwrapAndFree(xmlNode* node) {
    xmlNode* parent = node->parent;
    // Taking the first child each time and placing it right before the node keeps the children in
    // order.
    while (xmlNode* child = node->children) {
        xmlUnlinkNode(child);
        linkBefore(parent, child, node);
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// The next node in document order below root, entering elements only; level follows.
xmlNode* nextNode(const xmlNode* root, xmlNode* cur, int& level) {
    if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
        ++level;
        return cur->children;
    }
    while (cur != root && cur->next == nullptr) {
        cur = cur->parent;
        --level;
    }
    return cur == root ? nullptr : cur->next;
}

}  // namespace

bool flattenDeepNesting(xmlDoc* doc) {
    xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc) : nullptr;
    bool flattened = false;
    int level = 1;
    for (xmlNode* cur = root; cur != nullptr;) {
        // An element with its own namespace declarations stays, since freeing it would free the
        // declarations its descendants may point to.
        if (level > kMaxNestingDepth && cur->type == XML_ELEMENT_NODE && cur->nsDef == nullptr &&
            hasElementChild(cur)) {
            // Fetched before cur is freed; hasElementChild() ensures it is not null.
            xmlNode* first = cur->children;
            unwrapAndFree(cur);
            flattened = true;
            cur = first;  // on the same level now
            continue;
        }
        cur = nextNode(root, cur, level);
    }
    return flattened;
}

// This can still be true after flattening: an element on level 2049 without element children is
// not unwrapped.
bool nestsTooDeep(const xmlDoc* doc) {
    xmlNode* root = doc != nullptr ? xmlDocGetRootElement(const_cast<xmlDoc*>(doc)) : nullptr;
    int level = 1;
    for (xmlNode* cur = root; cur != nullptr; cur = nextNode(root, cur, level))
        if (level > kMaxNestingDepth && cur->type == XML_ELEMENT_NODE) return true;
    return false;
}

}  // namespace qb::extract::detail
