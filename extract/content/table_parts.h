#pragma once
#include <libxml/tree.h>

#include "extract/document/dom.h"

// A table's own rows and cells, and whether it holds data or lays out a page.
namespace qb::extract::detail {

// The nearest table at or above the node; null when there is none.
const xmlNode* owningTable(const xmlNode* node);

// True for a row, a cell, a row group or a caption: a part of a table's grid.
bool isTablePart(const xmlNode* node);

// The cells (td, th) of the table's own rows, in document order: those of tables nested in its
// cells are theirs.
NodeList ownCells(const xmlNode* table);

// True when the cell spans several rows (its rowspan is above one, or 0: to the end of its group).
bool spansRows(const xmlNode* cell);

// True when the table holds data: it has header cells, a caption or a header row group of its
// own, or two rows or more of cells of one shape: as many cells, two or more, in each, the same
// of them holding blocks (paragraphs, lists, divisions) and some holding values only. Any other
// table lays out a page: a row of columns, rows of one column, a menu's row above the article's.
bool holdsData(const xmlNode* table);

}  // namespace qb::extract::detail
