#include "output/text_blocks.h"

#include "core/output_text.h"
#include "output/doc_helpers.h"

namespace qb::output::detail {

const std::set<std::string> plainBlockElements = {
    "p",     "div",     "section", "ul",   "ol",      "li",     "h1",     "h2",      "h3",     "h4",
    "h5",    "h6",      "blockquote", "pre", "table", "thead",  "tbody",  "tfoot",   "tr",     "caption",
    "dl",    "dt",      "dd",      "hr",   "main",    "header", "footer", "article", "figure",
};

BlockList walkBlocks(xmlNode* first, const BlockRules& rules) {
    BlockList blocks;
    std::string pending;
    const auto flush = [&] {
        std::string block = rules.finish(pending);
        if (!block.empty()) blocks.push_back(std::move(block));
        pending.clear();
    };
    for (xmlNode* node = first; node != nullptr; node = node->next) {
        if (isElement(node) && plainBlockElements.count(tagName(node)) != 0) {
            flush();
            for (std::string& block : rules.block(node))
                if (!block.empty()) blocks.push_back(std::move(block));
        } else {
            pending += rules.inlineText(node);
        }
    }
    flush();
    return blocks;
}

std::string quoteBlock(const std::string& content) {
    std::vector<std::string> lines = splitLines(prefixLines(content, "> ", "> "));
    for (std::string& line : lines)
        if (line == "> ") line = ">";
    return joinStrings(lines, "\n");
}

std::string listBlock(const xmlNode* list, bool ordered, std::int64_t number,
                      const std::function<std::string(xmlNode*)>& itemContent) {
    std::vector<std::string> items;
    for (xmlNode* child : childElements(list)) {
        const std::string content = itemContent(child);
        if (content.empty()) continue;
        const std::string marker = ordered ? std::to_string(number++) + ". " : std::string("- ");
        items.push_back(prefixLines(content, marker, std::string(marker.size(), ' ')));
    }
    return joinStrings(items, "\n");
}

std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string prefixLines(const std::string& text, const std::string& firstPrefix, const std::string& restPrefix) {
    std::string bare = restPrefix;
    while (!bare.empty() && bare.back() == ' ') bare.pop_back();
    std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0)
            lines[i] = firstPrefix + lines[i];
        else
            lines[i] = (lines[i].empty() ? bare : restPrefix) + lines[i];
    }
    return joinStrings(lines, "\n");
}

namespace {

bool isLineSpace(char32_t cp) {
    return cp == 0x09 || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x20 || cp == 0xA0;
}

// Every run of code points for which isSpace holds replaced by one blank.
template <typename Pred>
std::string collapseRuns(const std::string& text, Pred isSpace) {
    std::u32string out;
    bool inSpace = false;
    for (char32_t cp : utf8ToUtf32(text)) {
        if (isSpace(cp)) {
            if (!inSpace) out += U' ';
            inSpace = true;
        } else {
            out += cp;
            inSpace = false;
        }
    }
    return utf32ToUtf8(out);
}

}  // namespace

std::string tidyText(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    for (std::string& line : lines) line = trimUnicode(collapseRuns(line, isLineSpace));
    const std::string joined = joinStrings(lines, "\n");
    std::string limited;
    std::size_t feeds = 0;
    for (char c : joined) {
        feeds = c == '\n' ? feeds + 1 : 0;
        if (feeds <= 2) limited += c;
    }
    return trimUnicode(limited);
}

std::string collapseSpace(const std::string& text) {
    return collapseRuns(text, [](char32_t cp) { return isUnicodeSpace(cp); });
}

}  // namespace qb::output::detail
