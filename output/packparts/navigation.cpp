#include "output/packparts/navigation.h"

#include <utility>

#include "core/output_text.h"
#include "output/doc_helpers.h"
#include "output/packparts/page_skeleton.h"

namespace qb::output::detail::packparts {

std::vector<NavNode> buildTree(const std::vector<NavItem>& items) {
    std::vector<NavNode> roots;
    // Open nodes as paths of child indexes from the roots; references would dangle as vectors grow.
    std::vector<std::pair<std::int32_t, std::size_t>> stack;
    auto nodeAt = [&roots, &stack](std::size_t depth) -> NavNode& {
        NavNode* node = &roots[stack[0].second];
        for (std::size_t i = 1; i <= depth; ++i) node = &node->children[stack[i].second];
        return *node;
    };
    for (const NavItem& item : items) {
        while (!stack.empty() && stack.back().first >= item.level) stack.pop_back();
        NavNode node{item.title, item.href, {}};
        if (stack.empty()) {
            roots.push_back(std::move(node));
            stack.emplace_back(item.level, roots.size() - 1);
        } else {
            NavNode& parent = nodeAt(stack.size() - 1);
            parent.children.push_back(std::move(node));
            stack.emplace_back(item.level, parent.children.size() - 1);
        }
    }
    return roots;
}

std::vector<xmlNode*> headingsIn(const std::vector<xmlNode*>& nodes, int maxLevel) {
    std::vector<xmlNode*> found;
    auto consider = [&](xmlNode* heading) {
        if (headingLevel(heading) <= maxLevel && !attr(heading, "id").empty()) found.push_back(heading);
    };
    for (xmlNode* node : nodes) {
        if (!isElement(node)) continue;
        if (isHeading(node)) consider(node);
        for (xmlNode* heading : findAll(node, isHeading)) consider(heading);
    }
    return found;
}

std::string headingLabel(const xmlNode* heading, const std::string& fallback) {
    std::string label = normalizeSpace(textContent(heading));
    return label.empty() ? fallback : label;
}

void appendNavList(xmlNode* parent, xmlNs* ns, const std::vector<NavNode>& nodes) {
    xmlNode* list = appendElement(parent, ns, "ol", nullptr);
    for (const NavNode& node : nodes) {
        xmlNode* item = appendElement(list, ns, "li", nullptr);
        appendLink(item, ns, node.target, node.label);
        if (!node.children.empty()) appendNavList(item, ns, node.children);
    }
}

std::string navXhtml(const std::vector<NavNode>& nav, const std::string& language, const std::string& stylesheetHref) {
    XhtmlPage page = newPage("Contents", language, stylesheetHref);
    xmlNode* navElement = appendElement(page.body, page.ns, "nav", nullptr);
    xmlNewNsProp(navElement, page.epubNs, reinterpret_cast<const xmlChar*>("type"), reinterpret_cast<const xmlChar*>("toc"));
    xmlSetProp(navElement, reinterpret_cast<const xmlChar*>("id"), reinterpret_cast<const xmlChar*>("toc"));
    appendTextElement(navElement, page.ns, "h1", "Contents", nullptr);
    appendNavList(navElement, page.ns, nav);
    return xhtmlPageText(page);
}

}  // namespace qb::output::detail::packparts
