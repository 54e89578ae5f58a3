#pragma once
#include <libxml/tree.h>

namespace qb::extract::detail {

// Links an unlinked node under parent just before ref (as the last child when ref is null),
// without merging neighbouring text nodes and without changing the node's document.
inline void linkBefore(xmlNode* parent, xmlNode* node, xmlNode* ref) {
    node->parent = parent;
    node->next = ref;
    if (ref != nullptr) {
        node->prev = ref->prev;
        if (ref->prev != nullptr) {
            ref->prev->next = node;
        } else {
            parent->children = node;
        }
        ref->prev = node;
    } else {
        node->prev = parent->last;
        if (parent->last != nullptr) {
            parent->last->next = node;
        } else {
            parent->children = node;
        }
        parent->last = node;
    }
}

}  // namespace qb::extract::detail
