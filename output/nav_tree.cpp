/*
 * Gathers the places in page content that links can point to: both functions test each given node
 * itself, then what findAll finds below it, and pass over nodes that are not elements.
 */
#include "output/nav_tree.h"

#include "core/work_cancel.h"
#include "output/doc_helpers.h"

namespace qb::output::detail {

std::vector<std::string> idsIn(const std::vector<xmlNode*>& nodes) {
    std::vector<std::string> ids;
    auto add = [&ids](const xmlNode* element) {
        // An id attribute can be present but empty, so the value is tested too.
        if (std::string id = attr(element, "id"); !id.empty()) ids.push_back(std::move(id));
    };
    for (xmlNode* node : nodes) {
        checkWorkCancel();
        if (!isElement(node)) continue;
        add(node);
        for (xmlNode* element : findAll(node, [](xmlNode* n) { return hasAttr(n, "id"); })) add(element);
    }
    return ids;
}

std::vector<xmlNode*> headingsIn(const std::vector<xmlNode*>& nodes, int maxLevel) {
    std::vector<xmlNode*> found;
    auto consider = [&](xmlNode* heading) {
        // Without an id, a navigation entry would have no fragment to point at.
        if (headingLevel(heading) <= maxLevel && !attr(heading, "id").empty()) found.push_back(heading);
    };
    for (xmlNode* node : nodes) {
        checkWorkCancel();
        if (!isElement(node)) continue;
        if (isHeading(node)) consider(node);
        for (xmlNode* heading : findAll(node, isHeading)) consider(heading);
    }
    return found;
}

}  // namespace qb::output::detail
