#include "extract/content/table_parts.h"

#include <algorithm>
#include <vector>

#include "extract/document/block_element.h"

namespace qb::extract::detail {

namespace {

bool isRowGroup(const xmlNode* node) { return hasTag(node, "thead") || hasTag(node, "tbody") || hasTag(node, "tfoot"); }

bool isCell(const xmlNode* node) { return hasTag(node, "td") || hasTag(node, "th"); }

// Calls visit(row) for each row of the table's own, directly in it or in its row groups.
template <class Visit>
void eachOwnRow(const xmlNode* table, Visit&& visit) {
    for (const xmlNode* child = table->children; child != nullptr; child = child->next) {
        if (hasTag(child, "tr")) {
            visit(child);
        } else if (isRowGroup(child)) {
            for (const xmlNode* row = child->children; row != nullptr; row = row->next) {
                if (hasTag(row, "tr")) visit(row);
            }
        }
    }
}

}  // namespace

const xmlNode* owningTable(const xmlNode* node) {
    for (const xmlNode* n = node; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
        if (hasTag(n, "table")) return n;
    }
    return nullptr;
}

bool isTablePart(const xmlNode* node) {
    return hasTag(node, "tr") || isCell(node) || isRowGroup(node) || hasTag(node, "caption");
}

NodeList ownCells(const xmlNode* table) {
    NodeList cells;
    eachOwnRow(table, [&cells](const xmlNode* row) {
        for (xmlNode* cell = row->children; cell != nullptr; cell = cell->next) {
            if (isCell(cell)) cells.push_back(cell);
        }
    });
    return cells;
}

bool holdsData(const xmlNode* table) {
    for (const xmlNode* child = table->children; child != nullptr; child = child->next) {
        if (hasTag(child, "caption") || hasTag(child, "thead")) return true;
    }
    bool header = false;
    std::size_t rows = 0;
    // The first row's shape: for each cell, whether it holds a block. The rows are alike while
    // every other row has that shape.
    std::vector<bool> shape;
    std::vector<bool> row;
    bool alike = true;
    eachOwnRow(table, [&](const xmlNode* tr) {
        row.clear();
        for (const xmlNode* cell = tr->children; cell != nullptr; cell = cell->next) {
            if (!isCell(cell)) continue;
            header = header || hasTag(cell, "th");
            // A cell that holds a block (a paragraph, a list, a division) is a part of a page, not
            // a value.
            row.push_back(holdsBlockBelow(cell));
        }
        if (rows++ == 0) shape = row;
        alike = alike && row == shape;
    });
    const bool holdsValue = std::find(shape.begin(), shape.end(), false) != shape.end();
    return header || (alike && rows >= 2 && shape.size() >= 2 && holdsValue);
}

}  // namespace qb::extract::detail
