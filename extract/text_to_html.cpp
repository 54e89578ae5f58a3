#include "extract/text_to_html.h"

#include <md4c-html.h>
#include <md4c.h>

#include <vector>

#include "core/helpers.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {
namespace {

// BOM at the very start dropped, CR LF and lone CR made LF, tabs expanded to four blanks.
std::string normalizeLineBreaks(const std::string& text) {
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

std::string joinParagraph(const std::vector<std::string>& lines) {
    std::size_t chars = 0;
    for (const auto& line : lines) chars += utf8Length(line);
    double mean = static_cast<double>(chars) / static_cast<double>(lines.size());
    const char* separator = lines.size() >= 2 && mean >= 50.0 ? " " : "<br/>";

    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += separator;
        joined += escapeHtml(toXmlSafeText(qb::trim(lines[i])));
    }
    return joined;
}

void appendChunk(const MD_CHAR* text, MD_SIZE size, void* userdata) {
    static_cast<std::string*>(userdata)->append(text, size);
}

}  // namespace

std::string textToHtml(const std::string& text) {
    const std::string normalized = normalizeLineBreaks(text);

    std::vector<std::vector<std::string>> paragraphs(1);
    std::size_t start = 0;
    while (start < normalized.size()) {
        std::size_t end = normalized.find('\n', start);
        if (end == std::string::npos) end = normalized.size();
        std::string line = normalized.substr(start, end - start);
        start = end + 1;
        if (collapseWhitespace(line).empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else {
            paragraphs.back().push_back(trimEnd(line));
        }
    }

    std::string out;
    for (const auto& lines : paragraphs) {
        if (lines.empty()) continue;
        if (!out.empty()) out += '\n';
        out += "<p>";
        out += joinParagraph(lines);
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
