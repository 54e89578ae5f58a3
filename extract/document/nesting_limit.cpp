#include "extract/document/nesting_limit.h"

#include <algorithm>
#include <vector>

#include "extract/document/node_link.h"

namespace qb::extract::detail {

const char* const deepNestingWarning =
    "The page nests its markup more than 2048 levels deep; the deeper levels were flattened, their text is kept.";
const char* const crowdedNestingWarning =
    "The page nests a great many elements deeply; the deeper levels were flattened, their text is kept.";

namespace {

bool hasElementChild(const xmlNode* node) {
    for (const xmlNode* c = node->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

// Moves the node's children to just before it and frees the emptied node.
void unwrapAndFree(xmlNode* node) {
    xmlNode* parent = node->parent;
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

int nestingBound(const xmlDoc* doc) {
    xmlNode* root = doc != nullptr ? xmlDocGetRootElement(const_cast<xmlDoc*>(doc)) : nullptr;
    // Elements and text bytes by level; past the bound elements end at most one level deeper
    // and text at most two, so deeper ones are counted there.
    std::vector<long long> elementsAt(kMaxNestingDepth + 2, 0);
    std::vector<long long> bytesAt(kMaxNestingDepth + 3, 0);
    int level = 1;
    for (xmlNode* cur = root; cur != nullptr; cur = nextNode(root, cur, level)) {
        if (cur->type == XML_ELEMENT_NODE) {
            ++elementsAt[std::min(level, kMaxNestingDepth + 1)];
        } else if (cur->type == XML_TEXT_NODE && cur->content != nullptr) {
            bytesAt[std::min(level, kMaxNestingDepth + 2)] += static_cast<long long>(xmlStrlen(cur->content));
        }
    }
    // The work at bound b: elements counted at their level up to b + 1, text up to b + 2.
    long long shallowElements = 0, shallowBytes = 0, deeperElements = 0, deeperBytes = 0;
    for (int l = 1; l <= kMaxNestingDepth + 1; ++l) shallowElements += elementsAt[l] * l;
    for (int l = 1; l <= kMaxNestingDepth + 2; ++l) shallowBytes += bytesAt[l] * l;
    for (int bound = kMaxNestingDepth; bound > kMinNestingBound; --bound) {
        if (shallowElements + deeperElements * (bound + 1) <= kMaxNestingWork &&
            shallowBytes + deeperBytes * (bound + 2) <= kMaxNestingTextWork)
            return bound;
        shallowElements -= elementsAt[bound + 1] * (bound + 1);
        deeperElements += elementsAt[bound + 1];
        shallowBytes -= bytesAt[bound + 2] * (bound + 2);
        deeperBytes += bytesAt[bound + 2];
    }
    return kMinNestingBound;
}

bool flattenDeepNesting(xmlDoc* doc, int* boundUsed) {
    xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc) : nullptr;
    const int bound = nestingBound(doc);
    if (boundUsed != nullptr) *boundUsed = bound;
    bool flattened = false;
    int level = 1;
    for (xmlNode* cur = root; cur != nullptr;) {
        if (level > bound && cur->type == XML_ELEMENT_NODE && cur->nsDef == nullptr &&
            hasElementChild(cur)) {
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

bool nestsTooDeep(const xmlDoc* doc) {
    xmlNode* root = doc != nullptr ? xmlDocGetRootElement(const_cast<xmlDoc*>(doc)) : nullptr;
    int level = 1;
    for (xmlNode* cur = root; cur != nullptr; cur = nextNode(root, cur, level))
        if (level > kMaxNestingDepth && cur->type == XML_ELEMENT_NODE) return true;
    return false;
}

}  // namespace qb::extract::detail
