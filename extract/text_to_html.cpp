/*
 * Turns plain text or Markdown into HTML. For plain text, textToHtml evens out line breaks,
 * gathers the lines with content and the paragraph ends, and then writes each paragraph, trimmed
 * and escaped line by line, into a ChunkedText joined at the end. The lines are views into the
 * input or its normalized copy, so that buffer must stay unchanged until the output is written.
 * renderMarkdown is separate and leaves all parsing to md4c.
 */
#include "extract/text_to_html.h"

#include <md4c-html.h>
#include <md4c.h>

#include <deque>
#include <string_view>

#include "core/checked_append.h"
#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {
namespace {

// BOM at the very start dropped, CR LF and lone CR made LF, tabs expanded to four blanks.
std::string normalizeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += '\n';
            // Swallows the LF of a pair, so CR LF gives one break and not an empty line, which
            // would split the paragraph.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\t') {
            out += "    ";
        } else {
            out += c;
        }
    }
    return out;
}

// What qb::trim removes.
constexpr const char* kAsciiSpaces = " \t\n\v\f\r";

// The line without blanks at its ends, XML-safe and escaped, appended to out.
void appendLine(std::string_view line, ChunkedText& out) {
    const std::size_t first = line.find_first_not_of(kAsciiSpaces);
    line = first == std::string_view::npos ? std::string_view()
                                           : line.substr(first, line.find_last_not_of(kAsciiSpaces) + 1 - first);
    // Forbidden characters go before escaping. Only lines that need a change are copied; the rest
    // are appended as they stand.
    if (!isXmlSafeText(line)) {
        out.append(std::string_view(escapeHtml(toXmlSafeText(std::string(line)))));
    } else if (line.find_first_of("\"&'<>") != std::string_view::npos) {
        out.append(std::string_view(escapeHtml(std::string(line))));
    } else {
        out.append(line);
    }
}

// The lines [first, end) as one paragraph's content.
void appendParagraph(const std::deque<std::string_view>& lines, std::size_t first, std::size_t end, ChunkedText& out,
                     WorkCancelPoll& poll) {
    std::size_t chars = 0;
    for (std::size_t i = first; i < end; ++i) {
        poll();
        chars += utf8Length(lines[i]);
    }
    const std::size_t count = end - first;
    // Long lines are taken as wrapped prose and joined by a blank, short ones keep their breaks:
    // 60 and 48 characters average 54 and are joined, 20 and 30 average 25 and get a break. The
    // range must not be empty, as count is the divisor.
    double mean = static_cast<double>(chars) / static_cast<double>(count);
    const char* separator = count >= 2 && mean >= 50.0 ? " " : "<br/>";

    for (std::size_t i = first; i < end; ++i) {
        poll();
        if (i > first) out.append(std::string_view(separator));
        appendLine(lines[i], out);
    }
}

void appendChunk(const MD_CHAR* text, MD_SIZE size, void* userdata) {
    // The piece comes with its size and need not end in a zero byte.
    static_cast<std::string*>(userdata)->append(text, size);
}

}  // namespace

std::string textToHtml(std::string_view text) {
    // Declared out here because all, and later every stored line, may point into it.
    std::string normalized;
    std::string_view all = text;
    if (all.find_first_of("\r\t") != std::string_view::npos || all.substr(0, 3) == "\xEF\xBB\xBF") {
        normalized = normalizeLineBreaks(text);
        all = normalized;
    }

    WorkCancelPoll poll;
    // The lines with content in order, and where each paragraph's run of them ends: deques, so
    // that a text of millions of lines is never moved whole.
    std::deque<std::string_view> lines;
    std::deque<std::size_t> paragraphEnds;
    const auto endParagraph = [&] {
        // Records an end only if lines were added since the last one, so repeated or leading blank
        // lines make no empty paragraph. "a\nb\n\n\nc" gives the ends 2 and 3.
        if (lines.size() > (paragraphEnds.empty() ? 0 : paragraphEnds.back())) paragraphEnds.push_back(lines.size());
    };
    std::size_t start = 0;
    while (start < all.size()) {
        poll();
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        // Measured with the Unicode space table, so a line of no-break spaces also separates
        // paragraphs.
        if (collapsedLength(line) == 0) {
            endParagraph();
        } else {
            lines.push_back(trimEndView(line));
        }
    }
    // Closes the last paragraph when no blank line follows it.
    endParagraph();

    ChunkedText out;
    std::size_t first = 0;
    for (const std::size_t end : paragraphEnds) {
        if (out.size() > 0) out.append(std::string_view("\n"));
        out.append(std::string_view("<p>"));
        appendParagraph(lines, first, end, out, poll);
        out.append(std::string_view("</p>"));
        first = end;
    }
    return out.join();
}

std::string renderMarkdown(const std::string& markdown) {
    std::string html;
    // The GitHub dialect adds tables, strikethrough, task lists and bare links to CommonMark; the
    // XHTML flag closes empty elements, as in the <br/> written above.
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), appendChunk, &html, MD_DIALECT_GITHUB,
            MD_HTML_FLAG_XHTML);
    return html;
}

}  // namespace qb::extract::detail
