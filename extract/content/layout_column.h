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
    // Without readsColumns the page is read as its markup nests, every element a block of its own
    // (parentOf and childrenOf are the element's own, and no cell weighs as a division); the
    // tables' shapes are told all the same.
    explicit LayoutColumns(bool readsColumns = true) : readsColumns_(readsColumns) {}

    bool readsColumns() const { return readsColumns_; }

    // True once a table that was read for its shape lays out the page.
    bool metLayoutTable() const { return metLayoutTable_; }

    // True when the table lays out the page (it holds no data); each table's shape is read once.
    bool laysOut(const xmlNode* table);

    // True for a cell of a table that lays out the page.
    bool isLayoutCell(const xmlNode* node);

    // True for a layout cell that is the only cell of its row showing text: a block of the page's
    // column, where cells beside each other are columns.
    bool isOnlyTextCell(const xmlNode* cell);

    // True for a block that weighs as a division of the page: a layout cell that is the only one
    // of its row to show text, or a layout table that is one column of such cells (none of its
    // rows shows text in two cells, a cell of links beside them aside).
    bool weighsAsDivision(const xmlNode* node);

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
    // True for a layout table none of whose rows shows text in two cells that are not mostly
    // links; each table is read once.
    bool isOneColumn(const xmlNode* table);
    // True for a layout cell that holds a layout table and no other element or text but line
    // breaks (the space under a box).
    bool wrapsLayoutTable(const xmlNode* cell);

    bool readsColumns_;
    bool metLayoutTable_ = false;
    std::unordered_map<const xmlNode*, bool> laysOut_;
    std::unordered_map<const xmlNode*, bool> wraps_;
    std::unordered_map<const xmlNode*, bool> oneColumn_;
    // For each row asked about, whether more than one of its cells shows text.
    std::unordered_map<const xmlNode*, bool> severalTextCells_;
    // For each element passed through, the nearest ancestor that is not.
    std::unordered_map<const xmlNode*, xmlNode*> above_;
};

}  // namespace qb::extract::detail
