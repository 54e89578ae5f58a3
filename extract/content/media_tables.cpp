#include <string>
#include <vector>

#include "extract/content/media_passes.h"
#include "extract/content/table_parts.h"
#include "extract/document/block_element.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Replacements of layout tables per call; caps the cost of pages built from nested tables.
constexpr int kMaxLayoutTables = 201;

struct TableSelectors {
    SelectorList table = parseSelector("table");
    SelectorList cell = parseSelector("td, th");
    SelectorList row = parseSelector("tr");
    SelectorList caption = parseSelector("caption");
};

const TableSelectors& sel() {
    static const TableSelectors selectors;
    return selectors;
}

// True when the table holds two or more td or th elements, nested tables included.
bool hasSeveralCells(const xmlNode* table) {
    int cells = 0;
    for (const xmlNode* cur = table->children; cur != nullptr; cur = nextBelow(table, cur)) {
        if ((hasTag(cur, "td") || hasTag(cur, "th")) && ++cells > 1) return true;
    }
    return false;
}

bool isLayoutTable(const xmlNode* table) {
    return findFirstDescendant(table, sel().table) != nullptr || !hasSeveralCells(table);
}

void moveChildren(xmlNode* from, xmlNode* to) {
    for (xmlNode* child : childNodes(from)) insertChild(to, child, nullptr);
}

// The table's captions and cells, each as a block of its own, in place of the table.
void flattenLayoutTable(Dom& dom, xmlNode* table) {
    xmlNode* div = dom.createElement("div");
    for (xmlNode* child : childElements(table)) {
        if (!hasTag(child, "caption")) continue;
        xmlNode* p = dom.createElement("p");
        moveChildren(child, p);
        insertChild(div, p, nullptr);
    }
    for (xmlNode* cell : selectAllParsed(table, sel().cell)) {
        if (owningTable(cell) != table) continue;
        xmlNode* block = dom.createElement("div");
        moveChildren(cell, block);
        insertChild(div, block, nullptr);
    }
    dom.replace(table, div);
}

xmlNode* textParagraph(Dom& dom, const std::string& text, bool strong) {
    xmlNode* p = dom.createElement("p");
    xmlNode* holder = p;
    if (strong) {
        holder = dom.createElement("strong");
        insertChild(p, holder, nullptr);
    }
    insertChild(holder, dom.createText(text), nullptr);
    return p;
}

// The cell's text with its lines parted by "; ": every block inside it and every line break end
// one, so the row stays one line and no words run together.
std::string cellText(const xmlNode* cell) {
    std::string lines;
    std::string line;
    const auto endLine = [&] {
        const std::string text = collapseWhitespace(line);
        if (!text.empty()) lines += (lines.empty() ? "" : "; ") + text;
        line.clear();
    };
    for (const xmlNode* n = cell->children; n != nullptr;) {
        if (isText(n) && n->content != nullptr) line += reinterpret_cast<const char*>(n->content);
        if (hasTag(n, "br") || isBlockElement(n)) endLine();
        if (isElement(n) && n->children != nullptr) {
            n = n->children;
            continue;
        }
        while (n != cell && n->next == nullptr) {
            n = n->parent;
            if (n != cell && isBlockElement(n)) endLine();
        }
        n = n == cell ? nullptr : n->next;
    }
    endLine();
    return lines;
}

// One paragraph per row: the non-empty cell texts joined with " | ".
void linearizeTable(Dom& dom, xmlNode* table) {
    xmlNode* div = dom.createElement("div");
    const std::string caption = collapsedText(findFirstDescendant(table, sel().caption));
    if (!caption.empty()) insertChild(div, textParagraph(dom, caption, true), nullptr);
    for (xmlNode* row : selectAllParsed(table, sel().row)) {
        std::string line;
        for (xmlNode* cell : selectAllParsed(row, sel().cell)) {
            const std::string text = cellText(cell);
            if (text.empty()) continue;
            if (!line.empty()) line += " | ";
            line += text;
        }
        if (!line.empty()) insertChild(div, textParagraph(dom, line, false), nullptr);
    }
    dom.replace(table, div);
}

}  // namespace

void fixTables(Dom& dom, xmlNode* root, bool keepTables) {
    if (root == nullptr) return;
    for (int round = 0; round < kMaxLayoutTables; ++round) {
        xmlNode* layout = nullptr;
        for (xmlNode* table : selectAllParsed(root, sel().table)) {
            if (isLayoutTable(table)) {
                layout = table;
                break;
            }
        }
        if (layout == nullptr) break;
        flattenLayoutTable(dom, layout);
    }
    if (keepTables) return;
    for (xmlNode* table : selectAllParsed(root, sel().table)) {
        if (isInDocument(table)) linearizeTable(dom, table);
    }
}

}  // namespace qb::extract::detail
