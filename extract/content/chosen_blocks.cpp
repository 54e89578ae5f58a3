/*
 * Gathers both choices in one set and walks the tree below the root, so order comes from the walk
 * and duplicates fall away.
 */
#include "extract/content/chosen_blocks.h"

#include <unordered_set>

namespace qb::extract::detail {

NodeList uniteChoices(const xmlNode* root, const NodeList& first, const NodeList& second) {
    std::unordered_set<const xmlNode*> chosen(first.begin(), first.end());
    chosen.insert(second.begin(), second.end());
    if (chosen.count(root) != 0) return {const_cast<xmlNode*>(root)};
    NodeList blocks;
    // Stops early once the count is reached; nested blocks keep it short, and the walk then runs
    // to the end.
    for (xmlNode* cur = root->children; cur != nullptr && blocks.size() < chosen.size();) {
        if (chosen.count(cur) == 0) {
            cur = nextBelow(root, cur);
            continue;
        }
        // What lies inside a chosen block comes with it.
        blocks.push_back(cur);
        cur = nextPastSubtree(root, cur);
    }
    return blocks;
}

}  // namespace qb::extract::detail
