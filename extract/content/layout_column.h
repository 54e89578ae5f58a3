#pragma once
#include <libxml/tree.h>

#include <unordered_map>

#include "extract/document/dom.h"

// The page read as a text browser shows it: a table that lays out the page is a column of its
// cells, one block under the other; its rows and row groups are no blocks of their own, and a
// layout table that is all its cell holds goes on in the column of the table around it.
namespace qb::extract::detail {

class LayoutColumns {
public:
    // True when the table lays out the page (it holds no data); each table's shape is read once.
    bool laysOut(const xmlNode* table);

    // True for a cell of a table that lays out the page.
    bool isLayoutCell(const xmlNode* node);

    // True for a layout cell that is the only cell of its row showing text: a block of the page's
    // column, where cells beside each other are columns.
    bool isOnlyTextCell(const xmlNode* cell);

    // The node's parent element in this reading, past the elements that are no blocks of their
    // own: a layout cell's parent is its table, or the table around it. Null above the root.
    xmlNode* parentOf(const xmlNode* node);

    // The element's child elements in this reading, in document order, at most `limit` of them:
    // the elements that are no blocks of their own give way to those they hold.
    NodeList childrenOf(const xmlNode* element, std::size_t limit = static_cast<std::size_t>(-1));

private:
    // True for an element that is no block of its own: a row or row group of a layout table, a
    // layout cell that holds nothing but a layout table, and that table.
    bool isPassedThrough(const xmlNode* node);
    // True for a layout cell that holds a layout table and no other element or text.
    bool wrapsLayoutTable(const xmlNode* cell);

    std::unordered_map<const xmlNode*, bool> laysOut_;
    std::unordered_map<const xmlNode*, bool> wraps_;
    // For each row asked about, whether more than one of its cells shows text.
    std::unordered_map<const xmlNode*, bool> severalTextCells_;
    // For each element passed through, the nearest ancestor that is not.
    std::unordered_map<const xmlNode*, xmlNode*> above_;
};

}  // namespace qb::extract::detail
