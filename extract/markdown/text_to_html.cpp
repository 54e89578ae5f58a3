#include "extract/markdown/text_to_html.h"

#include <md4c-html.h>
#include <md4c.h>

#include <string_view>

#include "core/checked_append.h"
#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/text/text_utils.h"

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
    if (!isXmlSafeText(line)) {
        out.append(std::string_view(escapeHtml(toXmlSafeText(std::string(line)))));
    } else if (line.find_first_of("\"&'<>") != std::string_view::npos) {
        out.append(std::string_view(escapeHtml(std::string(line))));
    } else {
        out.append(line);
    }
}

// The lines of text from begin on, up to the first one without content, as one paragraph's content;
// gives where that paragraph ends. Lines are cut at every "\n".
std::size_t appendParagraph(std::string_view text, std::size_t begin, ChunkedText& out, WorkCancelPoll& poll) {
    const auto lineEnd = [&text](std::size_t from) {
        const std::size_t end = text.find('\n', from);
        return end == std::string_view::npos ? text.size() : end;
    };
    std::size_t count = 0;
    std::size_t chars = 0;
    std::size_t paragraphEnd = begin;
    while (paragraphEnd < text.size()) {
        poll();
        const std::size_t end = lineEnd(paragraphEnd);
        const std::string_view line = text.substr(paragraphEnd, end - paragraphEnd);
        if (collapsedLength(line) == 0) break;
        ++count;
        chars += utf8Length(trimEndView(line));
        paragraphEnd = end + 1;
    }
    double mean = static_cast<double>(chars) / static_cast<double>(count);
    const std::string_view separator = count >= 2 && mean >= 50.0 ? " " : "<br/>";

    for (std::size_t start = begin; start < paragraphEnd && start < text.size();) {
        poll();
        const std::size_t end = lineEnd(start);
        if (start > begin) out.append(separator);
        appendLine(trimEndView(text.substr(start, end - start)), out);
        start = end + 1;
    }
    return paragraphEnd;
}

void appendChunk(const MD_CHAR* text, MD_SIZE size, void* userdata) {
    static_cast<std::string*>(userdata)->append(text, size);
}

}  // namespace

void textToHtml(std::string_view text, ChunkedText& out) {
    std::string normalized;
    std::string_view all = text;
    if (all.find_first_of("\r\t") != std::string_view::npos || all.substr(0, 3) == "\xEF\xBB\xBF") {
        normalized = normalizeLineBreaks(text);
        all = normalized;
    }

    // Paragraph by paragraph, each read twice: for the mean length of its lines, and to write it.
    WorkCancelPoll poll;
    bool first = true;
    std::size_t start = 0;
    while (start < all.size()) {
        poll();
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        if (collapsedLength(all.substr(start, end - start)) == 0) {
            start = end + 1;
            continue;
        }
        out.append(std::string_view(first ? "<p>" : "\n<p>"));
        first = false;
        start = appendParagraph(all, start, out, poll);
        out.append(std::string_view("</p>"));
    }
}

std::string textToHtml(std::string_view text) {
    ChunkedText out;
    textToHtml(text, out);
    return out.join();
}

std::string renderMarkdown(const std::string& markdown) {
    std::string html;
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), appendChunk, &html, MD_DIALECT_GITHUB,
            MD_HTML_FLAG_XHTML);
    return html;
}

}  // namespace qb::extract::detail
