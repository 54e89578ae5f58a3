/*
 * Walks the text line by line to find the offset up to which it may be rendered as Markdown.
 * Container markers are counted afresh on each line, emphasis runs over the whole text. The first
 * line that passes either bound ends the walk, and the cut falls at that line's start, so no line
 * is split between Markdown and plain text.
 */
#include "extract/markdown/markdown_limit.h"

#include "core/work_cancel.h"

namespace qb::extract::detail {

const char* const deepMarkdownWarning =
    "The Markdown opens more than 10000 quotes or lists on one line; the text from that line on is kept as plain text.";
const char* const manyEmphasisWarning =
    "The Markdown has more than 200000 emphasis marks; the text from the line that passes that number on is kept as plain text.";

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlankOrEnd(std::string_view line, std::size_t i) { return i >= line.size() || line[i] == ' ' || line[i] == '\t'; }

// The block quote and list item markers at the start of the line, counted up to one past the bound.
std::size_t containerMarkers(std::string_view line) {
    std::size_t count = 0;
    std::size_t i = 0;
    // One marker past the bound is enough to decide, so a huge line of ">" is not counted to its
    // end. "- - > x" gives 3: the loop breaks at "x".
    while (count <= kMaxMarkdownNesting) {
        std::size_t spaces = 0;
        while (spaces < 4 && i < line.size() && line[i] == ' ') ++i, ++spaces;
        if (i >= line.size()) break;
        const char c = line[i];
        if (c == '>') {
            ++i;
        } else if ((c == '-' || c == '+' || c == '*') && isBlankOrEnd(line, i + 1)) {
            ++i;
        } else if (isDigit(c)) {
            // A list number has at most nine digits: in "1234567890." the scan stops at the tenth
            // digit, which is neither "." nor ")", so counting ends there.
            std::size_t j = i;
            while (j < line.size() && j - i < 9 && isDigit(line[j])) ++j;
            if (j >= line.size() || (line[j] != '.' && line[j] != ')') || !isBlankOrEnd(line, j + 1)) break;
            i = j + 1;
        } else {
            break;
        }
        ++count;
    }
    return count;
}

bool isEmphasisByte(char c) { return c == '*' || c == '_' || c == '~'; }

}  // namespace

MarkdownBound boundMarkdown(std::string_view text) {
    MarkdownBound bound;
    std::size_t runs = 0;
    WorkCancelPoll poll;
    for (std::size_t start = 0; start < text.size();) {
        poll();
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (containerMarkers(line) > kMaxMarkdownNesting) {
            bound.markdownEnd = start;
            bound.warning = deepMarkdownWarning;
            return bound;
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A mark equal to its left neighbour continues a run: "**a_" holds two runs, "*_*"
            // three.
            if (!isEmphasisByte(line[i]) || (i > 0 && line[i - 1] == line[i])) continue;
            if (++runs > kMaxEmphasisRuns) {
                bound.markdownEnd = start;
                bound.warning = manyEmphasisWarning;
                return bound;
            }
        }
        start = end + 1;
    }
    bound.markdownEnd = text.size();
    return bound;
}

}  // namespace qb::extract::detail
