/*
 * Nests a flat list of headings into a tree and writes the tree as the EPUB navigation page.
 * buildTree() makes the nodes; navXhtml() sets up the page and calls appendNavList(), which calls
 * itself for the children of an entry.
 */
#include "output/packparts/navigation.h"

#include "core/output_text.h"
#include "output/doc_helpers.h"
#include "output/packparts/page_skeleton.h"

namespace qb::output::detail::packparts {

std::vector<NavNode> buildTree(const std::vector<NavItem>& items) {
    // Nodes start without children and do not keep their level; from here on only the nesting
    // tells the depth.
    return nestByLevel<NavNode>(items, [](const NavItem& item) { return NavNode{item.title, item.href, {}}; });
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
        // The inner ol belongs inside its parent's li. A leaf gets none, because an ol in this
        // page must hold at least one li.
        if (!node.children.empty()) appendNavList(item, ns, node.children);
    }
}

std::string navXhtml(const std::vector<NavNode>& nav, const std::string& language, const std::string& stylesheetHref,
                     bool rightToLeft) {
    XhtmlPage page = newPage("Contents", language, stylesheetHref, rightToLeft);
    xmlNode* navElement = appendElement(page.body, page.ns, "nav", nullptr);
    // Reading systems find the table of contents by this namespaced epub:type, not by the id
    // below.
    xmlNewNsProp(navElement, page.epubNs, reinterpret_cast<const xmlChar*>("type"), reinterpret_cast<const xmlChar*>("toc"));
    xmlSetProp(navElement, reinterpret_cast<const xmlChar*>("id"), reinterpret_cast<const xmlChar*>("toc"));
    appendTextElement(navElement, page.ns, "h1", "Contents", nullptr);
    appendNavList(navElement, page.ns, nav);
    return xhtmlPageText(page);
}

}  // namespace qb::output::detail::packparts
