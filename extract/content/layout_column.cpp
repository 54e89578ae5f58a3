#include "extract/content/layout_column.h"

#include <cstddef>
#include <vector>

#include "extract/content/content_score.h"
#include "extract/content/table_parts.h"

namespace qb::extract::detail {

namespace {

bool isRowGroup(const xmlNode* node) { return hasTag(node, "tbody") || hasTag(node, "thead") || hasTag(node, "tfoot"); }

bool isCellTag(const xmlNode* node) { return hasTag(node, "td") || hasTag(node, "th"); }

// The most link density of a cell that is not mostly links.
constexpr double kMostlyLinks = 0.5;
// Nodes of the largest cell read for its links: a menu has fewer.
constexpr std::size_t kMenuNodes = 2000;

// True for a cell most of whose text lies in links: a menu. A cell of more than kMenuNodes nodes
// is no menu, and is not read through, so that a cell around nested tables is not read again for
// each of them.
bool isMenuCell(const xmlNode* cell) {
    std::size_t nodes = 0;
    for (const xmlNode* cur = cell->children; cur != nullptr; cur = nextBelow(cell, cur)) {
        if (++nodes > kMenuNodes) return false;
    }
    return linkDensity(cell) > kMostlyLinks;
}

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
    const bool lays = !holdsData(table);
    metLayoutTable_ = metLayoutTable_ || lays;
    return laysOut_.emplace(table, lays).first->second;
}

bool LayoutColumns::isLayoutCell(const xmlNode* node) {
    if (!isCellTag(node)) return false;
    const xmlNode* row = parentElement(node);
    if (row == nullptr || !hasTag(row, "tr")) return false;
    const xmlNode* table = tableOfRowPart(row);
    return table != nullptr && laysOut(table);
}

bool LayoutColumns::isOnlyTextCell(const xmlNode* cell) {
    if (!readsColumns_ || !isLayoutCell(cell)) return false;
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

bool LayoutColumns::weighsAsDivision(const xmlNode* node) {
    if (!readsColumns_) return false;
    return hasTag(node, "table") ? laysOut(node) && isOneColumn(node) : isOnlyTextCell(node);
}

bool LayoutColumns::isOneColumn(const xmlNode* table) {
    const auto it = oneColumn_.find(table);
    if (it != oneColumn_.end()) return it->second;
    bool one = true;
    for (const xmlNode* child = table->children; one && child != nullptr; child = child->next) {
        const bool group = isRowGroup(child);
        for (const xmlNode* row = group ? child->children : child; one && row != nullptr;
             row = group ? row->next : nullptr) {
            if (!hasTag(row, "tr")) continue;
            int texts = 0;
            for (const xmlNode* cell = row->children; cell != nullptr && texts < 2; cell = cell->next) {
                // A cell that wraps a layout table is no text of this row: its cells go on in the column.
                if (isCellTag(cell) && !wrapsLayoutTable(cell) && showsText(cell) && !isMenuCell(cell)) ++texts;
            }
            one = texts < 2;
        }
    }
    return oneColumn_.emplace(table, one).first->second;
}

bool LayoutColumns::wrapsLayoutTable(const xmlNode* cell) {
    const auto it = wraps_.find(cell);
    if (it != wraps_.end()) return it->second;
    bool wraps = isLayoutCell(cell);
    const xmlNode* table = nullptr;
    for (const xmlNode* child = cell->children; wraps && child != nullptr; child = child->next) {
        if (isText(child)) {
            wraps = !showsText(child);
        } else if (isElement(child) && !hasTag(child, "br")) {
            wraps = table == nullptr && hasTag(child, "table");
            table = child;
        }
    }
    wraps = wraps && table != nullptr && laysOut(table);
    return wraps_.emplace(cell, wraps).first->second;
}

bool LayoutColumns::isPassedThrough(const xmlNode* node) {
    if (!readsColumns_ || !isElement(node)) return false;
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
