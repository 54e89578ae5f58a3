/*
 * Replaces a table in the body tree by a div with one paragraph per row. linearizeTable writes the
 * caption first and then hands each row to rowParagraph, which moves the content of simple cells
 * and reduces cells with blocks to text and copied images. The div takes the table's place only
 * when it is filled, and the table is then freed, so pointers to the table are dead after the
 * call.
 */
#include <new>

#include "core/output_text.h"
#include "output/body_document.h"
#include "output/body_elements.h"
#include "output/table_cells.h"
#include "output/text_blocks.h"

namespace qb::output::detail {

namespace {

bool hasBlockChild(xmlNode* cell) {
    for (xmlNode* c : childElements(cell))
        if (isBlockElementName(tagName(c))) return true;
    return false;
}

// A copy of an image with its plain attributes, made in the table's namespace.
xmlNode* copyImage(xmlNode* img, xmlDoc* doc, xmlNs* ns) {
    xmlNode* copy = newElement(doc, ns, "img", nullptr);
    if (copy == nullptr) throw std::bad_alloc();
    // Attributes with a namespace are left out, as only the bare name is passed on and the prefix
    // would be lost.
    for (xmlAttr* a = img->properties; a != nullptr; a = a->next)
        if (a->ns == nullptr) setAttr(copy, reinterpret_cast<const char*>(a->name), textContent(reinterpret_cast<xmlNode*>(a)));
    return copy;
}

// The text of a cell that holds blocks: its lines parted by "; ", as the row stays one paragraph.
std::string blockCellText(xmlNode* cell) {
    // A cell with the paragraphs "a" and "b" gives "a; b".
    CellRules rules;
    rules.inlineText = plainInlineText;
    rules.finishLine = normalizeSpace;
    return joinStrings(cellLines(cell, rules), "; ");
}

// One row as a paragraph: cells with content separated by " | ", header cells in strong.
xmlNode* rowParagraph(xmlNode* row, xmlDoc* doc, xmlNs* ns) {
    xmlNode* p = newElement(doc, ns, "p", nullptr);
    bool first = true;
    for (xmlNode* cell : childElements(row)) {
        const std::string name = tagName(cell);
        if (name != "td" && name != "th") continue;
        const bool blocks = hasBlockChild(cell);
        const std::string text = blocks ? blockCellText(cell) : normalizeSpace(textContent(cell));
        const auto images = findAll(cell, [](xmlNode* n) { return tagName(n) == "img"; });
        // A cell with an image but no text still counts. Skipping empty cells before the separator
        // is written turns "a", "" and "b" into "a | b".
        if (text.empty() && images.empty()) continue;
        if (!first) appendText(p, " | ");
        first = false;
        xmlNode* target = name == "th" ? appendElement(p, ns, "strong", nullptr) : p;
        // A paragraph cannot hold blocks, so such a cell gives its text and then copies of its
        // images; the originals are freed with the table.
        if (blocks) {
            appendText(target, text);
            for (xmlNode* img : images) xmlAddChild(target, copyImage(img, doc, ns));
        } else {
            // Moving the nodes keeps inline markup such as links and emphasis.
            moveChildren(cell, target);
        }
    }
    return p;
}

}  // namespace

void linearizeTable(xmlNode* table) {
    // A table without a parent has no place in a tree where the div could replace it.
    if (table == nullptr || table->parent == nullptr) return;
    xmlDoc* doc = table->doc;
    xmlNs* ns = table->ns;
    xmlNode* div = newElement(doc, ns, "div", "table-linear");
    // The id moves to the div so that links to the table still find their target.
    if (hasAttr(table, "id")) setAttr(div, "id", attr(table, "id"));

    for (xmlNode* child : childElements(table)) {
        if (tagName(child) != "caption") continue;
        const std::string caption = normalizeSpace(textContent(child));
        if (!caption.empty()) appendText(appendElement(appendElement(div, ns, "p", nullptr), ns, "strong", nullptr), caption);
        // Only the first caption counts, even when it is empty.
        break;
    }
    for (xmlNode* row : tableRows(table)) {
        xmlNode* p = rowParagraph(row, doc, ns);
        // A paragraph that was never added to the div belongs to no tree and has to be freed here.
        if (p->children != nullptr)
            xmlAddChild(div, p);
        else
            xmlFreeNode(p);
    }
    // xmlReplaceNode only unlinks the old node, so the table is freed separately.
    xmlReplaceNode(table, div);
    xmlFreeNode(table);
}

}  // namespace qb::output::detail
