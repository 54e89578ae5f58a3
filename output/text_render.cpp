/*
 * Turns a libxml2 element tree into plain-text blocks. renderTxt starts the walk, and txtBlocks
 * gives walkBlocks two callbacks, txtBlock for block elements and txtInline for running text. Both
 * go down through the children again, so nested lists, quotes and tables are put together from the
 * inside out. Block builders return an empty list for an element without text, which keeps gaps
 * out of the joined result.
 */
#include "output/text_render.h"

#include <climits>

#include "core/display_columns.h"
#include "core/helpers.h"
#include "core/output_text.h"
#include "extract/text/text_utils.h"
#include "output/doc_helpers.h"
#include "output/table_cells.h"

namespace qb::output::detail {

namespace {

using extract::detail::startsWithNoCase;

std::string inlineChildren(xmlNode* node, const TxtOpts& opts) {
    std::string out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) out += txtInline(c, opts);
    return out;
}

// A kept address follows the link's text; white space at the text's ends stays outside, between
// the words.
std::string linkText(xmlNode* a, const TxtOpts& opts) {
    const std::string inner = inlineChildren(a, opts);
    const std::string href = trim(attr(a, "href"));
    const std::string t = normalizeSpace(inner);
    // For a mailto link this is the bare address, so a link whose text already shows that address
    // doesn't show it twice.
    const std::string s = startsWithNoCase(href, "mailto:") ? href.substr(7) : href;
    const bool web = startsWithNoCase(href, "http:") || startsWithNoCase(href, "https:") || startsWithNoCase(href, "mailto:");
    // Relative addresses, fragments and other schemes leave just the link's text. The untrimmed
    // text is returned, because its outer white space may be what parts it from the next word.
    if (!opts.keepLinks || !web || t == href || t == s) return inner;
    if (t.empty()) return href;
    return wrapCore(inner, "", " (" + href + ")");
}

std::string joinedBlocks(xmlNode* first, const TxtOpts& opts, const char* separator) {
    return joinStrings(txtBlocks(first, opts), separator);
}

BlockList headingBlock(xmlNode* h, const TxtOpts& opts) {
    // Joining with a space brings the heading onto one line, so that a single underline fits it.
    const std::string t = normalizeSpace(joinedBlocks(h->children, opts, " "));
    if (t.empty()) return {};
    const auto width = std::max<std::uint64_t>(3, displayColumns(t));
    return {t + "\n" + repeatString(headingLevel(h) == 1 ? "=" : "-", width)};
}

BlockList definitionBlock(xmlNode* dl, const TxtOpts& opts) {
    std::vector<std::string> items;
    for (xmlNode* child : childElements(dl)) {
        const std::string b = joinedBlocks(child->children, opts, "\n");
        if (b.empty()) continue;
        // Only a direct dd child is indented; other children, such as dt, start at the margin.
        items.push_back(tagName(child) == "dd" ? prefixLines(b, "  ", "  ") : b);
    }
    if (items.empty()) return {};
    return {joinStrings(items, "\n")};
}

// Preformatted text skips the inline walk: it takes the raw text content, so inner spaces and line
// breaks survive, and indents it by four spaces.
BlockList preBlock(xmlNode* pre) {
    std::string raw;
    const std::string content = textContent(pre);
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r') {
            raw += '\n';
            // A carriage return and line feed pair counts as one line end: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            raw += content[i];
        }
    }
    // Only line feeds go, so the first line keeps its indentation. When there is nothing else, the
    // search gives npos and the whole string is erased.
    raw.erase(0, raw.find_first_not_of('\n'));
    // Trailing white space is removed by code point, since a Unicode space can take several bytes
    // in UTF-8.
    std::u32string cps = utf8ToUtf32(raw);
    while (!cps.empty() && isUnicodeSpace(cps.back())) cps.pop_back();
    if (cps.empty()) return {};
    return {prefixLines(utf32ToUtf8(cps), "    ", "    ")};
}

CellRules cellRules(const TxtOpts& opts) {
    CellRules rules;
    // The options are captured by value, so the returned rules don't depend on the caller's
    // object.
    rules.inlineText = [opts](xmlNode* n) { return txtInline(n, opts); };
    rules.finishLine = tidyText;
    return rules;
}

// A row stays on one line: the lines of a cell are parted by "; ".
std::string cellText(xmlNode* cell, const TxtOpts& opts) { return joinStrings(cellLines(cell, cellRules(opts)), "; "); }

BlockList tableBlock(xmlNode* table, const TxtOpts& opts) {
    std::vector<std::string> lines;
    if (xmlNode* caption = tableCaption(table)) {
        // Caption lines come first and belong to the same block as the rows.
        for (std::string& line : cellLines(caption, cellRules(opts))) lines.push_back(std::move(line));
    }
    for (xmlNode* row : tableRows(table)) {
        std::vector<std::string> cells;
        for (xmlNode* cell : rowCells(row)) {
            std::string text = cellText(cell, opts);
            // Empty cells are dropped without a placeholder, so columns may shift: "a", "" and "c"
            // give "a | c".
            if (!text.empty()) cells.push_back(std::move(text));
        }
        if (!cells.empty()) lines.push_back(joinStrings(cells, " | "));
    }
    if (lines.empty()) return {};
    return {joinStrings(lines, "\n")};
}

// The "start" attribute read like strtol, without locale; 1 when unusable or not positive.
std::int64_t listStart(const std::string& value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
    bool negative = false;
    // The sign is read and stepped over in one go; a sign without digits after it ends up as 1.
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    std::int64_t n = 0;
    std::size_t digits = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
        n = n * 10 + (value[i] - '0');
        // Stopping here keeps n far from 64-bit overflow however long the digits run. 2147483648
        // still passes and is turned down by the range check below.
        if (n > INT32_MAX + std::int64_t{1}) return 1;
    }
    if (digits == 0) return 1;
    if (negative) n = -n;
    // Examples: "007" gives 7 and "12abc" gives 12, while "0" and "-3" give 1.
    if (n > INT32_MAX || n < INT32_MIN || n <= 0) return 1;
    return n;
}

}  // namespace

std::string renderTxt(xmlNode* body, bool keepLinks, bool includeImages) {
    const TxtOpts opts{keepLinks, includeImages};
    return body == nullptr ? std::string() : joinStrings(txtBlocks(body->children, opts), "\n\n");
}

BlockList txtBlocks(xmlNode* first, const TxtOpts& opts) {
    BlockRules rules;
    // These callbacks refer to opts, so the rules must not be kept beyond this call.
    rules.block = [&](xmlNode* n) { return txtBlock(n, opts); };
    rules.inlineText = [&](xmlNode* n) { return txtInline(n, opts); };
    rules.finish = tidyText;
    return walkBlocks(first, rules);
}

BlockList txtBlock(xmlNode* element, const TxtOpts& opts) {
    if (isHeading(element)) return headingBlock(element, opts);
    const std::string name = tagName(element);
    if (name == "ul" || name == "ol") {
        std::string list = txtList(element, opts);
        if (list.empty()) return {};
        return {list};
    }
    if (name == "hr") return {"* * *"};
    if (name == "dl") return definitionBlock(element, opts);
    if (name == "blockquote") {
        // The quoted blocks are joined with an empty line before the quote is formed, so its
        // paragraphs stay apart.
        const std::string content = joinedBlocks(element->children, opts, "\n\n");
        if (content.empty()) return {};
        return {quoteBlock(content)};
    }
    if (name == "pre") return preBlock(element);
    if (name == "table") return tableBlock(element, opts);
    // Elements without a form of their own, such as wrappers, add nothing and pass on the blocks
    // of their children.
    return txtBlocks(element->children, opts);
}

std::string txtInline(xmlNode* node, const TxtOpts& opts) {
    if (isTextNode(node)) return collapseSpace(textContent(node));
    // Nodes that are neither text nor element, such as comments, leave no output.
    if (!isElement(node)) return {};
    const std::string name = tagName(node);
    if (name == "br") return "\n";
    if (name == "img") {
        const std::string alt = normalizeSpace(attr(node, "alt"));
        // The spaces around the brackets part the note from adjoining words. Alt text is shown
        // even when includeImages is off.
        if (!alt.empty()) return " [Image: " + alt + "] ";
        return opts.includeImages ? " [Image] " : "";
    }
    if (name == "a") return linkText(node, opts);
    return inlineChildren(node, opts);
}

std::string txtList(xmlNode* list, const TxtOpts& opts) {
    const bool ordered = tagName(list) == "ol";
    const std::int64_t start = listStart(attr(list, "start"));
    // Blocks within an item are joined by a single line feed to keep the list tight. A child that
    // isn't an li, such as a list nested directly in a list, goes through txtBlock instead of
    // being lost.
    return listBlock(list, ordered, start, [&](xmlNode* child) {
        if (tagName(child) == "li") return joinedBlocks(child->children, opts, "\n");
        return joinStrings(txtBlock(child, opts), "\n");
    });
}

}  // namespace qb::output::detail
