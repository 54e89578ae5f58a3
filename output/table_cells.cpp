/*
 * Reads the tables of a libxml2 tree as rows, cells and lines of text. cellLines walks a cell,
 * gathers inline text in a pending string and turns it into lines at each block edge, while a
 * nested table leads back into cellLines for its own cells. The caller's CellRules decide how a
 * node becomes text and how a line is finished.
 */
#include "output/table_cells.h"

#include "core/output_text.h"
#include "core/work_cancel.h"
#include "output/doc_helpers.h"
#include "output/text_blocks.h"

namespace qb::output::detail {

namespace {

bool endsLine(const std::string& name) { return plainBlockElements.count(name) != 0 || name == "td" || name == "th"; }

// The pending text is split again because inlineText gives a br as a line feed, so one run can
// hold several lines.
void flushLine(std::string& pending, const CellRules& rules, std::vector<std::string>& lines) {
    if (pending.empty()) return;
    for (const std::string& part : splitLines(pending)) {
        std::string line = rules.finishLine(part);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    pending.clear();
}

// A row with a cell of the lines "a" and "b" and a cell "c" becomes the one line "a, b, c". Empty
// cells are skipped, so no separator stands alone.
void nestedTableLines(xmlNode* table, const CellRules& rules, std::vector<std::string>& lines) {
    if (xmlNode* caption = tableCaption(table)) {
        for (std::string& line : cellLines(caption, rules)) lines.push_back(std::move(line));
    }
    for (xmlNode* row : tableRows(table)) {
        std::vector<std::string> cells;
        for (xmlNode* cell : rowCells(row)) {
            std::string text = joinStrings(cellLines(cell, rules), kNestedCellSeparator);
            if (!text.empty()) cells.push_back(std::move(text));
        }
        if (!cells.empty()) lines.push_back(joinStrings(cells, kNestedCellSeparator));
    }
}

// The pending string is shared with the recursive calls, so it is flushed before and after a
// block: "x", a paragraph "y" and then "z" give three lines.
void collectLines(xmlNode* first, const CellRules& rules, std::string& pending, std::vector<std::string>& lines) {
    WorkCancelPoll poll;
    for (xmlNode* node = first; node != nullptr; node = node->next) {
        poll();
        // A node that is no element gets an empty name, which ends no line, and so goes to
        // inlineText.
        const std::string name = isElement(node) ? tagName(node) : std::string();
        if (!endsLine(name)) {
            pending += rules.inlineText(node);
            continue;
        }
        flushLine(pending, rules, lines);
        if (name == "table")
            nestedTableLines(node, rules, lines);
        else
            collectLines(node->children, rules, pending, lines);
        flushLine(pending, rules, lines);
    }
}

}  // namespace

// Rows come in document order, so a tfoot written before the tbody comes first.
std::vector<xmlNode*> tableRows(const xmlNode* table) {
    std::vector<xmlNode*> rows;
    for (xmlNode* child : childElements(table)) {
        const std::string name = tagName(child);
        if (name == "thead" || name == "tbody" || name == "tfoot") {
            for (xmlNode* row : childElements(child)) rows.push_back(row);
        } else if (name != "caption") {
            rows.push_back(child);
        }
    }
    return rows;
}

std::vector<xmlNode*> rowCells(xmlNode* row) {
    if (tagName(row) == "tr") return childElements(row);
    return {row};
}

xmlNode* tableCaption(const xmlNode* table) {
    for (xmlNode* child : childElements(table))
        if (tagName(child) == "caption") return child;
    return nullptr;
}

std::vector<std::string> cellLines(xmlNode* cell, const CellRules& rules) {
    std::vector<std::string> lines;
    std::string pending;
    collectLines(cell->children, rules, pending, lines);
    // Writes the text behind the last block, or all of a cell without blocks.
    flushLine(pending, rules, lines);
    return lines;
}

// White space is collapsed within each text node only, so two blanks can still meet where nodes
// join; a finishLine that normalizes spaces removes them.
std::string plainInlineText(xmlNode* node) {
    if (isTextNode(node)) return collapseSpace(textContent(node));
    if (!isElement(node)) return {};
    if (tagName(node) == "br") return "\n";
    std::string out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) out += plainInlineText(c);
    return out;
}

}  // namespace qb::output::detail
