#include "extract/text_to_html.h"

#include <md4c-html.h>
#include <md4c.h>

#include <string_view>
#include <vector>

#include "core/helpers.h"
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
void appendLine(std::string_view line, std::string& out) {
    const std::size_t first = line.find_first_not_of(kAsciiSpaces);
    line = first == std::string_view::npos ? std::string_view()
                                           : line.substr(first, line.find_last_not_of(kAsciiSpaces) + 1 - first);
    if (!isXmlSafeText(line)) {
        out += escapeHtml(toXmlSafeText(std::string(line)));
    } else if (line.find_first_of("\"&'<>") != std::string_view::npos) {
        out += escapeHtml(std::string(line));
    } else {
        out += line;
    }
}

void appendParagraph(const std::vector<std::string_view>& lines, std::string& out) {
    std::size_t chars = 0;
    for (const auto line : lines) chars += utf8Length(line);
    double mean = static_cast<double>(chars) / static_cast<double>(lines.size());
    const char* separator = lines.size() >= 2 && mean >= 50.0 ? " " : "<br/>";

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        appendLine(lines[i], out);
    }
}

void appendChunk(const MD_CHAR* text, MD_SIZE size, void* userdata) {
    static_cast<std::string*>(userdata)->append(text, size);
}

}  // namespace

std::string textToHtml(std::string_view text) {
    std::string normalized;
    std::string_view all = text;
    if (all.find_first_of("\r\t") != std::string_view::npos || all.substr(0, 3) == "\xEF\xBB\xBF") {
        normalized = normalizeLineBreaks(text);
        all = normalized;
    }

    std::vector<std::vector<std::string_view>> paragraphs(1);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (collapsedLength(line) == 0) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else {
            paragraphs.back().push_back(trimEndView(line));
        }
    }

    std::string out;
    out.reserve(all.size() + 64);
    for (const auto& lines : paragraphs) {
        if (lines.empty()) continue;
        if (!out.empty()) out += '\n';
        out += "<p>";
        appendParagraph(lines, out);
        out += "</p>";
    }
    return out;
}

std::string renderMarkdown(const std::string& markdown) {
    std::string html;
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), appendChunk, &html, MD_DIALECT_GITHUB,
            MD_HTML_FLAG_XHTML);
    return html;
}

}  // namespace qb::extract::detail
