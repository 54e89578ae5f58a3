#include "extract/content/layout_column.h"

#include <vector>

#include "extract/content/content_score.h"
#include "extract/content/table_parts.h"

namespace qb::extract::detail {

namespace {

bool isRowGroup(const xmlNode* node) { return hasTag(node, "tbody") || hasTag(node, "thead") || hasTag(node, "tfoot"); }

bool isCellTag(const xmlNode* node) { return hasTag(node, "td") || hasTag(node, "th"); }

// The table whose own row or row group the node is; null for any other node.
const xmlNode* tableOfRowPart(const xmlNode* node) {
    const bool row = hasTag(node, "tr");
    if (!row && !isRowGroup(node)) return nullptr;
    const xmlNode* parent = parentElement(node);
    if (parent != nullptr && row && isRowGroup(parent)) parent = parentElement(parent);
    return parent != nullptr && hasTag(parent, "table") ? parent : nullptr;
}

}  // namespace

bool LayoutColumns::laysOut(const xmlNode* table) {
    const auto it = laysOut_.find(table);
    if (it != laysOut_.end()) return it->second;
    return laysOut_.emplace(table, !holdsData(table)).first->second;
}

bool LayoutColumns::isLayoutCell(const xmlNode* node) {
    if (!isCellTag(node)) return false;
    const xmlNode* row = parentElement(node);
    if (row == nullptr || !hasTag(row, "tr")) return false;
    const xmlNode* table = tableOfRowPart(row);
    return table != nullptr && laysOut(table);
}

bool LayoutColumns::isOnlyTextCell(const xmlNode* cell) {
    if (!isLayoutCell(cell)) return false;
    const xmlNode* row = parentElement(cell);
    auto it = severalTextCells_.find(row);
    if (it == severalTextCells_.end()) {
        int showing = 0;
        for (const xmlNode* other = row->children; other != nullptr && showing < 2; other = other->next) {
            if (isCellTag(other) && showsText(other)) ++showing;
        }
        it = severalTextCells_.emplace(row, showing > 1).first;
    }
    return !it->second;
}

bool LayoutColumns::wrapsLayoutTable(const xmlNode* cell) {
    const auto it = wraps_.find(cell);
    if (it != wraps_.end()) return it->second;
    bool wraps = isLayoutCell(cell);
    const xmlNode* table = nullptr;
    for (const xmlNode* child = cell->children; wraps && child != nullptr; child = child->next) {
        if (isText(child)) {
            wraps = !showsText(child);
        } else if (isElement(child)) {
            wraps = table == nullptr && hasTag(child, "table");
            table = child;
        }
    }
    wraps = wraps && table != nullptr && laysOut(table);
    return wraps_.emplace(cell, wraps).first->second;
}

bool LayoutColumns::isPassedThrough(const xmlNode* node) {
    if (!isElement(node)) return false;
    if (const xmlNode* table = tableOfRowPart(node)) return laysOut(table);
    if (isCellTag(node)) return wrapsLayoutTable(node);
    if (!hasTag(node, "table")) return false;
    const xmlNode* cell = parentElement(node);
    return cell != nullptr && isCellTag(cell) && wrapsLayoutTable(cell);
}

xmlNode* LayoutColumns::parentOf(const xmlNode* node) {
    xmlNode* parent = parentElement(node);
    std::vector<const xmlNode*> passed;
    while (parent != nullptr && isPassedThrough(parent)) {
        const auto known = above_.find(parent);
        if (known != above_.end()) {
            parent = known->second;
            break;
        }
        passed.push_back(parent);
        parent = parentElement(parent);
    }
    for (const xmlNode* through : passed) above_.emplace(through, parent);
    return parent;
}

NodeList LayoutColumns::childrenOf(const xmlNode* element, std::size_t limit) {
    NodeList children;
    for (xmlNode* child = element->children; child != nullptr && children.size() < limit;) {
        const bool through = isPassedThrough(child);
        if (through && child->children != nullptr) {
            child = child->children;
            continue;
        }
        if (isElement(child) && !through) children.push_back(child);
        // Past the child, and out of the elements passed through that it ends.
        while (child != nullptr && child->next == nullptr && child->parent != element) child = child->parent;
        child = child != nullptr ? child->next : nullptr;
    }
    return children;
}

}  // namespace qb::extract::detail
