/*
 * Turns an article's body into the blocks the preview draws. The plain text is cut at its line
 * feeds, each line is collapsed, and lines that match the table of contents become headings.
 * Headings and lines both go through collapseSpaces, so differences in white space do not stop a
 * match.
 */
#include "app/core/article/preview_blocks.h"

#include <algorithm>

#include "extract/article/preview_text.h"

namespace qb::app {

namespace {

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// How many entries past the cursor a heading may be found.
constexpr std::size_t kTocLookahead = 4;

}  // namespace

std::string collapseSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    for (const char c : text) {
        if (isBlank(static_cast<unsigned char>(c))) {
            // Blanks are only noted here and written before the next visible character. A leading
            // run notes nothing as out is still empty, and a trailing run is never written: "  a
            // b " gives "a b".
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

std::vector<PreviewBlock> previewBlocks(const Article& article) {
    const std::string text = extract::previewText(article.bodyHtml);
    std::vector<std::string> headings;
    headings.reserve(article.toc.size());
    for (const TocEntry& entry : article.toc) headings.push_back(collapseSpaces(entry.text));

    std::vector<PreviewBlock> blocks;
    std::size_t cursor = 0;
    bool lastBlank = true;
    std::size_t start = 0;
    // With no line feed left, end is the text's size and start goes one past it, which ends the
    // loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = collapseSpaces(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            if (!lastBlank) blocks.push_back(PreviewBlock{});
            lastBlank = true;
            continue;
        }
        std::int32_t level = 0;
        // With the cursor at 2 and ten headings, entries 2 to 5 are compared. A match at 4 moves
        // the cursor to 5, so entries 2 and 3 are passed over for good. The short window keeps an
        // ordinary line that equals a much later heading from using up the entries between.
        const std::size_t last = std::min(headings.size(), cursor + kTocLookahead);
        for (std::size_t i = cursor; i < last; ++i) {
            if (headings[i] == line) {
                // Level 0 marks a paragraph, so a matched entry gets at least 1.
                level = std::clamp(article.toc[i].level, 1, 6);
                cursor = i + 1;
                break;
            }
        }
        // A heading right after text gets its own separator; after a blank, or at the start, none
        // is added, so two blanks never follow each other.
        if (level > 0 && !lastBlank) blocks.push_back(PreviewBlock{});
        blocks.push_back(PreviewBlock{std::move(line), level});
        lastBlank = false;
    }
    return blocks;
}

}  // namespace qb::app
