#include "extract/content/table_parts.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/helpers.h"
#include "extract/document/block_element.h"

namespace qb::extract::detail {

namespace {

bool isRowGroup(const xmlNode* node) { return hasTag(node, "thead") || hasTag(node, "tbody") || hasTag(node, "tfoot"); }

bool isCell(const xmlNode* node) { return hasTag(node, "td") || hasTag(node, "th"); }

// True when the cell holds a part of a page, not a value: a block (a paragraph, a list, a
// division) or a menu of links and line breaks. A value may take several lines
// ("11:30<br>(Sundays 12:00)", "harbour<br>noun").
bool holdsPagePart(const xmlNode* cell) {
    int links = 0;
    bool lineBreak = false;
    for (const xmlNode* cur = cell->children; cur != nullptr; cur = nextBelow(cell, cur)) {
        if (isBlockElement(cur)) return true;
        if (hasTag(cur, "a") && hasAttr(cur, "href")) ++links;
        lineBreak = lineBreak || hasTag(cur, "br");
    }
    return lineBreak && links >= 2;
}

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

bool spansRows(const xmlNode* cell) {
    std::string copy;
    const std::string_view span = attrView(cell, "rowspan", copy);
    std::size_t pos = 0;
    while (pos < span.size() && isAsciiSpace(span[pos])) ++pos;
    const std::size_t digits = pos;
    std::size_t value = 0;
    for (; pos < span.size() && isAsciiDigit(span[pos]) && value <= 1; ++pos) {
        value = value * 10 + static_cast<std::size_t>(span[pos] - '0');
    }
    return pos > digits && value != 1;
}

bool holdsData(const xmlNode* table) {
    for (const xmlNode* child = table->children; child != nullptr; child = child->next) {
        if (hasTag(child, "caption") || hasTag(child, "thead")) return true;
    }
    bool header = false;
    std::size_t rows = 0;
    // The first row's shape: for each cell, whether it holds a part of a page. The rows are alike
    // while every other row has that shape.
    std::vector<bool> shape;
    std::vector<bool> row;
    bool alike = true;
    eachOwnRow(table, [&](const xmlNode* tr) {
        row.clear();
        for (const xmlNode* cell = tr->children; cell != nullptr; cell = cell->next) {
            if (!isCell(cell)) continue;
            header = header || hasTag(cell, "th");
            row.push_back(holdsPagePart(cell));
        }
        if (rows++ == 0) shape = row;
        alike = alike && row == shape;
    });
    const bool holdsValue = std::find(shape.begin(), shape.end(), false) != shape.end();
    return header || (alike && rows >= 2 && shape.size() >= 2 && holdsValue);
}

}  // namespace qb::extract::detail
