/*
 * Turns an HTML node tree into Markdown by mutual recursion. mdBlock picks the form of a block
 * element and comes back to mdBlocks for nested blocks, while mdInline renders text and inline
 * elements; mdBlocks hands both to walkBlocks with mdParagraph as the finishing step. What
 * mdInline returns is provisional: it can hold control characters for line breaks and emphasis,
 * which mdParagraph turns into final text. Escaping is split as well: mdEscape works wherever text
 * stands, guardLineStart only at the start of a line.
 */
#include "output/markdown_render.h"

#include "core/helpers.h"
#include "core/output_text.h"
#include "output/doc_helpers.h"
#include "output/markdown_emphasis.h"
#include "output/table_cells.h"

namespace qb::output::detail {

namespace {

// Written for every br; mdParagraph turns it into a hard line break or drops it.
constexpr char kHardBreak = '\x01';

std::size_t longestRun(const std::string& text, char c) {
    std::size_t longest = 0, run = 0;
    for (char ch : text) {
        run = ch == c ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A link target or image source as a Markdown destination: blanks encoded, and the
// characters that would end or change the destination escaped.
std::string mdDestination(const std::string& url) {
    std::string out;
    for (char c : url) {
        if (c == ' ')
            out += "%20";
        else if (c == '\n' || c == '\r' || c == '\t')
            out += c == '\t' ? "%09" : (c == '\n' ? "%0A" : "%0D");
        else {
            if (c == '(' || c == ')' || c == '<' || c == '>' || c == '\\' || c == '&') out += '\\';
            out += c;
        }
    }
    return out;
}

std::string inlineChildren(xmlNode* node) {
    std::string out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) out += mdInline(c);
    return out;
}

std::string codeSpan(const std::string& raw) {
    // An empty span would leave two bare backticks, which Markdown reads as an opening fence.
    if (raw.empty()) return {};
    const std::size_t run = longestRun(raw, '`');
    if (run == 0) return "`" + raw + "`";
    // A fence longer than the longest run inside cannot be closed early: a run of two gives a
    // fence of three. The padding spaces, which Markdown strips, keep a backtick at either end of
    // the text apart from the fence.
    const std::string fence(std::max<std::size_t>(2, run + 1), '`');
    return fence + " " + raw + " " + fence;
}

// White space at the ends of the link text stays outside the brackets, between the words.
std::string linkMarkdown(xmlNode* a) {
    const std::string inner = inlineChildren(a);
    const std::string href = trim(attr(a, "href"));
    if (href.empty()) return inner;
    const std::string destination = "](" + mdDestination(href) + ")";
    // A link without visible text shows its own address; the blank text stays in front to keep the
    // neighbouring words apart.
    if (trimUnicode(inner).empty()) return inner + "[" + mdEscape(href) + destination;
    return wrapCore(inner, "[", destination);
}

std::string imageMarkdown(xmlNode* img) {
    const std::string alt = normalizeSpace(attr(img, "alt"));
    const std::string src = trim(attr(img, "src"));
    if (!src.empty()) return "![" + mdEscape(alt) + "](" + mdDestination(src) + ")";
    if (!alt.empty()) return "*[Image: " + mdEscape(alt) + "]*";
    return {};
}


// A backslash where the start of a line would otherwise open a heading, quotation, list,
// thematic break, setext underline or code fence.
std::string guardLineStart(const std::string& line) {
    if (line.empty()) return line;
    // Asterisks, underscores and backticks from the text need no test here, since mdEscape has
    // already put a backslash before them.
    const char c = line[0];
    if (c == '#' || c == '=' || c == '>') return "\\" + line;
    // Text tildes are escaped; only struck-through text starts a line with them, and three
    // or more would open a code fence.
    if (line.compare(0, 3, "~~~") == 0) return "\\" + line;
    if (c == '+' || c == '-') {
        // A sign opens a list item only before a space or at the end of the line, so "-5" stays as
        // it is.
        if (line.size() == 1 || line[1] == ' ') return "\\" + line;
        if (c == '-' && line.find_first_not_of("- \t") == std::string::npos) return "\\" + line;
        return line;
    }
    std::size_t i = 0;
    while (i < line.size() && isAsciiDigit(line[i])) ++i;
    // A list number needs a dot or bracket and then a space or the line's end: "1985. It" becomes
    // "1985\. It", while "3.5" is left alone.
    if (i > 0 && i < line.size() && (line[i] == '.' || line[i] == ')') && (i + 1 == line.size() || line[i + 1] == ' '))
        return line.substr(0, i) + "\\" + line.substr(i);
    return line;
}

std::string joinedBlocks(xmlNode* first, const char* separator) { return joinStrings(mdBlocks(first), separator); }

BlockList headingBlock(xmlNode* h) {
    // A heading is a single source line, so its blocks are joined by a space and white space is
    // normalised after the joining.
    const std::string t = normalizeSpace(joinedBlocks(h->children, " "));
    if (t.empty()) return {};
    return {repeatString("#", static_cast<std::uint64_t>(headingLevel(h))) + " " + mdGuardHeadingEnd(t)};
}

BlockList definitionBlock(xmlNode* dl) {
    std::vector<std::string> items;
    for (xmlNode* child : childElements(dl)) {
        const std::string b = joinedBlocks(child->children, "\n");
        if (b.empty()) continue;
        items.push_back(tagName(child) == "dt" ? "**" + b + "**" : b);
    }
    if (items.empty()) return {};
    return {joinStrings(items, "\n")};
}

BlockList codeBlock(xmlNode* pre) {
    std::string code = textContent(pre);
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
    // Backslash escapes do not work inside a fence, so the code stays raw and the fence grows
    // instead: a run of three backticks gives a fence of four.
    const std::string fence(std::max<std::size_t>(3, longestRun(code, '`') + 1), '`');
    return {fence + "\n" + code + "\n" + fence};
}

// The lines of a cell or caption as plain text, escaped, with every "|" escaped too.
std::vector<std::string> plainLines(xmlNode* element) {
    CellRules rules;
    rules.inlineText = plainInlineText;
    rules.finishLine = [](const std::string& line) {
        std::string out;
        // Pipes are escaped after mdEscape, which would double a backslash put in before it.
        for (char c : mdEscape(normalizeSpace(line))) {
            if (c == '|') out += '\\';
            out += c;
        }
        return out;
    };
    return cellLines(element, rules);
}

// A cell is one line of the table: its lines are parted by <br>, and its text holds no markup.
std::string cellMarkdown(xmlNode* cell) { return joinStrings(plainLines(cell), "<br>"); }

BlockList tableBlock(xmlNode* table) {
    const auto rows = tableRows(table);
    if (rows.empty()) return {};
    std::vector<std::vector<std::string>> cells;
    std::size_t columns = 1;
    for (xmlNode* row : rows) {
        std::vector<std::string> texts;
        for (xmlNode* cell : rowCells(row)) texts.push_back(cellMarkdown(cell));
        // The widest row sets the width for the header, the delimiter row and all others: rows of
        // two and three cells give three columns. A header and a delimiter row of different widths
        // would not be read as a table.
        columns = std::max(columns, texts.size());
        cells.push_back(std::move(texts));
    }
    std::vector<std::string> lines;
    lines.push_back(mdTableRow(columns, cells[0]));
    lines.push_back("|" + repeatString(" --- |", columns));
    for (std::size_t i = 1; i < cells.size(); ++i) lines.push_back(mdTableRow(columns, cells[i]));

    // Each line of the caption emphasised on its own, parted by hard breaks.
    std::string caption;
    if (xmlNode* captionElement = tableCaption(table)) {
        for (const std::string& line : plainLines(captionElement)) caption += (caption.empty() ? "*" : "  \n*") + line + "*";
        if (!caption.empty()) caption += "\n\n";
    }
    return {caption + joinStrings(lines, "\n")};
}

}  // namespace

// A run of # after a space at the end of a heading would be taken as its closing sequence and
// vanish: "C #" becomes "C \#", while "C#" stays, as no space comes before the run.
std::string mdGuardHeadingEnd(const std::string& text) {
    const std::size_t last = text.find_last_not_of('#');
    if (last == std::string::npos || last + 1 == text.size() || text[last] != ' ') return text;
    return text.substr(0, last + 1) + "\\" + text.substr(last + 1);
}

std::string renderMarkdown(xmlNode* body) {
    return body == nullptr ? std::string() : joinStrings(mdBlocks(body->children), "\n\n");
}

BlockList mdBlocks(xmlNode* first) {
    BlockRules rules;
    rules.block = mdBlock;
    rules.inlineText = mdInline;
    rules.finish = mdParagraph;
    return walkBlocks(first, rules);
}

BlockList mdBlock(xmlNode* element) {
    if (isHeading(element)) return headingBlock(element);
    const std::string name = tagName(element);
    if (name == "p" && attr(element, "class") == "img-alt") {
        const std::string t = normalizeSpace(textContent(element));
        if (t.empty()) return {};
        return {"*[Image: " + mdEscape(t) + "]*"};
    }
    if (name == "ul" || name == "ol") {
        std::string list = listBlock(element, name == "ol", 1, [](xmlNode* child) {
            // Blocks within an item are parted by one line end; a child that is not an li, such as
            // a list nested directly in the list, goes through mdBlock.
            if (tagName(child) == "li") return joinedBlocks(child->children, "\n");
            return joinStrings(mdBlock(child), "\n");
        });
        if (list.empty()) return {};
        return {list};
    }
    if (name == "hr") return {"---"};
    if (name == "dl") return definitionBlock(element);
    if (name == "blockquote") {
        const std::string content = joinedBlocks(element->children, "\n\n");
        if (content.empty()) return {};
        return {quoteBlock(content)};
    }
    if (name == "pre") return codeBlock(element);
    if (name == "table") return tableBlock(element);
    // An element with no case of its own, an ordinary p included, adds no markup and yields the
    // blocks of its children.
    return mdBlocks(element->children);
}

std::string mdInline(xmlNode* node) {
    if (isTextNode(node)) return mdEscape(collapseSpace(textContent(node)));
    if (!isElement(node)) return {};
    const std::string name = tagName(node);
    if (name == "br") return std::string(1, kHardBreak);
    if (name == "img") return imageMarkdown(node);
    // The raw text without mdEscape, because a code span shows backslashes as they are.
    if (name == "code") return codeSpan(textContent(node));
    // Provisional markers: the paragraph step keeps them only where they can work.
    if (name == "b" || name == "strong") return markEmphasis(inlineChildren(node), Emphasis::strong);
    if (name == "i" || name == "em") return markEmphasis(inlineChildren(node), Emphasis::em);
    if (name == "del") return markEmphasis(inlineChildren(node), Emphasis::del);
    if (name == "a") return linkMarkdown(node);
    if (attr(node, "class") == "img-alt") return "*[Image: " + trimUnicode(inlineChildren(node)) + "]*";
    return inlineChildren(node);
}

std::string mdParagraph(const std::string& text) {
    const std::string tidy = tidyText(text);
    std::string out;
    for (std::size_t i = 0; i < tidy.size();) {
        if (tidy[i] != kHardBreak) {
            out += tidy[i++];
            continue;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        ++i;
        while (i < tidy.size() && tidy[i] == ' ') ++i;
        // A break counts only between text: "a", space, break, space, "b" gives "a", two spaces, a
        // line end and "b". At the very start out is still empty and at the very end nothing
        // follows, so there it vanishes.
        if (i < tidy.size() && !out.empty()) out += "  \n";
    }
    // Lines that hard breaks start are guarded too: they begin a line of the Markdown source.
    std::vector<std::string> lines = splitLines(resolveEmphasis(out));
    // This must follow resolveEmphasis: before it, a struck-through line starts with a control
    // character and the tilde test would miss it.
    for (std::string& line : lines) line = guardLineStart(line);
    return trimUnicode(joinStrings(lines, "\n"));
}

std::string mdEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Comparing single bytes works for UTF-8, as the bytes of longer sequences are all above
        // 0x7F. Pipes are left to plainLines, since they matter only in tables.
        switch (c) {
            case '*': case '[': case '\\': case ']': case '_': case '`': case '<': case '&': case '~':
                out += '\\';
                break;
            default: break;
        }
        out += c;
    }
    return out;
}

std::string mdWrap(const std::string& text, const std::string& marker) { return wrapCore(text, marker, marker); }

std::string mdTableRow(std::size_t columns, const std::vector<std::string>& cells) {
    std::string line = "|";
    // Missing cells are written empty, so three columns with the one cell "a" still get three
    // closing pipes; cells beyond columns are not written.
    for (std::size_t i = 0; i < columns; ++i) line += " " + (i < cells.size() ? cells[i] : std::string()) + " |";
    return line;
}

}  // namespace qb::output::detail
