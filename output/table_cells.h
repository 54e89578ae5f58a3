#pragma once
#include <libxml/tree.h>

#include <functional>
#include <string>
#include <vector>

// A table's own rows and caption, and the lines of a cell, for the formats that write a cell
// on one line (plain text, Markdown, linearised tables).
namespace qb::output::detail {

// The table's rows: its tr children and those of its row groups; a nested table's are its own.
// Any other element child but a caption counts as a row too (a row the deep markup flattened).
std::vector<xmlNode*> tableRows(const xmlNode* table);

// The cells of a row: a tr's element children, or the row itself when it is no tr.
std::vector<xmlNode*> rowCells(xmlNode* row);

// The table's first caption child, or null.
xmlNode* tableCaption(const xmlNode* table);

// What a format makes of the pieces of a cell.
struct CellRules {
    std::function<std::string(xmlNode*)> inlineText;           // a node that is no block; a br as "\n"
    std::function<std::string(const std::string&)> finishLine;  // one line as written; "" leaves it out
};

// Between the cells of a nested table's row, and between the lines of such a cell.
inline constexpr const char* kNestedCellSeparator = ", ";

// The cell's lines, none empty: every block inside it and every line break ends one. A nested
// table gives its caption and then one line per row.
std::vector<std::string> cellLines(xmlNode* cell, const CellRules& rules);

// Text of an inline node without markup: white space collapsed, a br as "\n", images left out.
std::string plainInlineText(xmlNode* node);

}  // namespace qb::output::detail
