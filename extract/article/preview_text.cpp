/*
 * Walks a parsed body once and writes its text into a buffer, then tidies the ends of the lines.
 * Line breaks are not written when a block starts or ends but owed in the buffer, and paid only
 * when more text arrives. That keeps nested blocks from piling up empty lines and leaves none at
 * the end.
 */
#include "extract/article/preview_text.h"

#include <algorithm>
#include <set>

#include "core/helpers.h"
#include "extract/document/dom.h"
#include "extract/text/text_utils.h"

namespace qb::extract {
namespace detail {
namespace {

// Tags that owe two line feeds, which makes an empty line, on either side of their content.
bool isParagraphTag(const std::string& tag) {
    static const std::set<std::string> kTags = {
        "p",  "h1", "h2", "h3", "h4",  "h5",      "h6",      "blockquote", "pre",    "figure", "table",
        "ul", "ol", "dl", "hr", "div", "section", "article", "main",       "header", "footer", "aside"};
    return kTags.count(tag) > 0;
}

bool isLineTag(const std::string& tag) {
    static const std::set<std::string> kTags = {"li", "tr", "dt", "dd", "figcaption", "caption", "address"};
    return kTags.count(tag) > 0;
}

bool isEdgeSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Takes the larger debt, not the sum: closing a p and its div and opening the next p still owes 2,
// not 6. Before any text nothing is owed, so the preview never opens with breaks.
void oweBreaks(PreviewBuffer& buffer, const std::string& tag) {
    if (buffer.text.empty()) return;
    if (isParagraphTag(tag)) {
        buffer.pendingNewlines = std::max(buffer.pendingNewlines, 2);
    } else if (isLineTag(tag)) {
        buffer.pendingNewlines = std::max(buffer.pendingNewlines, 1);
    }
}

void writeOwedBreaks(PreviewBuffer& buffer) {
    if (buffer.pendingNewlines > 0 && !buffer.text.empty()) {
        buffer.text.append(static_cast<std::size_t>(buffer.pendingNewlines), '\n');
        buffer.atLineStart = true;
    }
    buffer.pendingNewlines = 0;
}

// False at a line start or after a space, so that collapsed text neither begins a line with a
// blank nor doubles one.
bool wantsBlank(const PreviewBuffer& buffer) {
    return !buffer.atLineStart && !buffer.text.empty() && buffer.text.back() != ' ';
}

void appendPreformatted(PreviewBuffer& buffer, const std::string& raw) {
    if (raw.empty()) return;
    writeOwedBreaks(buffer);
    buffer.text += raw;
    buffer.atLineStart = raw.back() == '\n';
}

// Collapsing loses the white space at the edges, so it is put back as single blanks from the raw
// text: "one " followed by " two" gives "one two".
void appendFlowing(PreviewBuffer& buffer, const std::string& raw) {
    const std::string collapsed = collapseWhitespace(raw);
    if (collapsed.empty()) {
        // White space alone parts two inline neighbours by one blank; when a break is owed it is
        // only the gap between blocks and is dropped.
        if (!raw.empty() && buffer.pendingNewlines == 0 && wantsBlank(buffer)) buffer.text += ' ';
        return;
    }
    if (buffer.pendingNewlines > 0) {
        writeOwedBreaks(buffer);
    } else if (isEdgeSpace(raw.front()) && wantsBlank(buffer)) {
        buffer.text += ' ';
    }
    buffer.text += collapsed;
    if (isEdgeSpace(raw.back())) buffer.text += ' ';
    buffer.atLineStart = false;
}

}  // namespace

void previewNodeText(const xmlNode* node, PreviewBuffer& buffer, bool preformatted) {
    if (node == nullptr) return;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (isText(child)) {
            std::string raw = child->content != nullptr ? reinterpret_cast<const char*>(child->content) : "";
            if (preformatted) {
                appendPreformatted(buffer, raw);
            } else {
                appendFlowing(buffer, raw);
            }
            continue;
        }
        if (!isElement(child)) continue;

        const std::string tag = tagName(child);
        if (tag == "head" || tag == "style" || tag == "script" || tag == "template") continue;
        if (tag == "br") {
            // A line break owes one line feed at least and never lowers the two a paragraph
            // already owes.
            if (!buffer.text.empty()) buffer.pendingNewlines = std::max(buffer.pendingNewlines, 1);
            continue;
        }
        // The tab goes before each cell but the first, which has no previous sibling: cells a and
        // b become "a", tab, "b".
        if ((tag == "td" || tag == "th") && child->prev != nullptr && !buffer.atLineStart && !buffer.text.empty()) {
            buffer.text += '\t';
        }
        oweBreaks(buffer, tag);
        // Once inside a pre, everything below it keeps its white space, whatever the tag.
        previewNodeText(child, buffer, preformatted || tag == "pre");
        oweBreaks(buffer, tag);
    }
}

}  // namespace detail

std::string previewText(const std::string& bodyHtml) {
    if (qb::trim(bodyHtml).empty()) return std::string();
    auto dom = detail::parseHtmlFragment(bodyHtml);
    detail::PreviewBuffer buffer;
    detail::previewNodeText(dom->body(), buffer, false);

    std::string out;
    std::size_t start = 0;
    const std::string& text = buffer.text;
    // Cuts the blanks off the end of each line and joins the lines again: "a \n\nb " becomes
    // "a\n\nb". The empty line survives because a line feed is added for every line after the
    // first.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t last = end;
        while (last > start && text[last - 1] == ' ') --last;
        if (start > 0) out += '\n';
        out.append(text, start, last - start);
        start = end + 1;
    }
    return qb::trim(out);
}

}  // namespace qb::extract
