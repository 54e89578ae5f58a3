/*
 * Derives a title from a path, from plain text or from HTML, each by its own function. The
 * functions share no state apart from a heading selector parsed once, and an empty string tells
 * the caller that no title was found.
 */
#include "extract/metadata/fallback_titles.h"

#include "core/helpers.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/charset.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

const SelectorList& headings() {
    static const SelectorList list = parseSelector("h1, h2, h3, h4, h5, h6");
    return list;
}

}  // namespace

std::string titleFromPath(const std::string& path) {
    if (path.empty()) return {};
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot and one to eight ASCII letters or digits at the very end.
    const std::size_t dot = name.rfind('.');
    // "report.final.pdf" loses ".pdf" alone, as the last dot counts. In "Dr. Smith" the blank
    // after the dot is no letter or digit, so nothing is cut.
    if (dot != std::string::npos) {
        const std::size_t length = name.size() - dot - 1;
        bool extension = length >= 1 && length <= 8;
        for (std::size_t i = dot + 1; extension && i < name.size(); ++i) extension = isAsciiAlnum(name[i]);
        if (extension) name.resize(dot);
    }
    for (char& c : name) {
        if (c == '_') c = ' ';
    }
    return collapseWhitespace(toValidUtf8(name));
}

std::string titleFromFirstLine(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Leading "#" marks and the white space after them go.
        std::size_t pos = start;
        if (pos < end && text[pos] == '#') {
            while (pos < end && text[pos] == '#') ++pos;
            while (pos < end && isAsciiSpace(text[pos])) ++pos;
        }
        // The marks are gone before this test, so a line of "#" marks alone counts as empty and
        // the search moves on to the next line.
        const std::string line = qb::trim(toValidUtf8(text.substr(pos, end - pos)));
        if (!line.empty()) {
            return shortened(line, 120);
        }
        start = end + 1;
    }
    return {};
}

std::string firstHeadingText(const std::string& html) {
    // The heading found is a node of this document, so dom has to live until the text has been
    // copied out of it.
    auto dom = parseHtmlFragment(html);
    return firstHeadingText(dom->body());
}

std::string firstHeadingText(const xmlNode* body) {
    const xmlNode* heading = findFirstDescendant(body, headings());
    return heading == nullptr ? std::string() : collapsedText(heading);
}

}  // namespace qb::extract::detail
