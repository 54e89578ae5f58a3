#pragma once
#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/nav_tree.h"

namespace qb::output::detail::packparts {

// One entry of the flat navigation list; level 1 is the top, greater is deeper.
struct NavItem {
    std::int32_t level = 1;
    std::string title;
    std::string href;  // relative to the EPUB folder, may carry "#id"
};

struct NavNode {
    std::string label;
    std::string target;
    std::vector<NavNode> children;
};

// Each item nests under the nearest earlier item of a smaller level.
std::vector<NavNode> buildTree(const std::vector<NavItem>& items);

using detail::headingsIn;

// The heading's text collapsed, or the fallback when that is empty.
std::string headingLabel(const xmlNode* heading, const std::string& fallback);

// The whole nav.xhtml text.
std::string navXhtml(const std::vector<NavNode>& nav, const std::string& language, const std::string& stylesheetHref,
                     bool rightToLeft = false);

// An ol of links following the tree, appended to parent.
void appendNavList(xmlNode* parent, xmlNs* ns, const std::vector<NavNode>& nodes);

}  // namespace qb::output::detail::packparts
