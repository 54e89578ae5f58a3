/*
 * Turns runs of sibling nodes into blocks of text and lays such blocks out as quotations, lists
 * and tidy lines. walkBlocks cuts the siblings at block elements and leaves the content of each
 * piece to the renderer's rules. flattenForText has to run before a renderer that recurses, since
 * it is what bounds the depth of the tree. The layout functions work on finished text and share
 * prefixLines, and the white space functions share collapseRuns.
 */
#include "output/text_blocks.h"

#include "core/output_text.h"
#include "core/work_cancel.h"
#include "output/doc_helpers.h"

namespace qb::output::detail {

// The cells td and th are not in this set; the line walk for table cells adds them itself.
const std::set<std::string> plainBlockElements = {
    "p",     "div",     "section", "ul",   "ol",      "li",     "h1",     "h2",      "h3",     "h4",
    "h5",    "h6",      "blockquote", "pre", "table", "thead",  "tbody",  "tfoot",   "tr",     "caption",
    "dl",    "dt",      "dd",      "hr",   "main",    "header", "footer", "article", "figure",
};

BlockList walkBlocks(xmlNode* first, const BlockRules& rules) {
    BlockList blocks;
    std::string pending;
    const auto flush = [&] {
        // This also runs with an empty string, for instance between two adjacent blocks, so finish
        // must accept one; an empty result is dropped.
        std::string block = rules.finish(pending);
        if (!block.empty()) blocks.push_back(std::move(block));
        pending.clear();
    };
    WorkCancelPoll poll;
    for (xmlNode* node = first; node != nullptr; node = node->next) {
        poll();
        if (isElement(node) && plainBlockElements.count(tagName(node)) != 0) {
            // The inline text before the block has to be stored first, or it would land behind the
            // block.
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

// Walks the tree with a loop and a level counter instead of recursion, so a very deep tree cannot
// exhaust the stack here. The children of root are at level 0, which makes level 127 the first
// where an element with element children is replaced.
void flattenForText(xmlNode* root) {
    int level = 0;
    for (xmlNode* cur = root->children; cur != nullptr;) {
        bool enter = isElement(cur) && cur->children != nullptr;
        if (enter && level + 1 >= kTextNestingDepth && !childElements(cur).empty()) {
            xmlNode* div = newElement(cur->doc, cur->ns, "div", nullptr);
            // The text is taken before the old element is freed. The walk then goes on from the
            // div, which holds only text and need not be entered.
            appendText(div, textContent(cur));
            xmlReplaceNode(cur, div);
            xmlFreeNode(cur);
            cur = div;
            enter = false;
        }
        if (enter) {
            cur = cur->children;
            ++level;
            continue;
        }
        // Climbs until a node has a next sibling, but not above the children of root, so the
        // siblings of root stay untouched.
        while (cur->next == nullptr && level > 0) {
            cur = cur->parent;
            --level;
        }
        cur = level == 0 && cur->next == nullptr ? nullptr : cur->next;
    }
}

std::string quoteBlock(const std::string& content) {
    // prefixLines shortens the prefix on later empty lines but not on the first, so an empty first
    // line arrives as "> " and is cut below.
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
        // The number rises only for items that are written: the items "a", "" and "b" counted from
        // 3 give "3. a" and "4. b".
        const std::string marker = ordered ? std::to_string(number++) + ". " : std::string("- ");
        // Later lines are indented by the width of the marker, four blanks for "10. " and two for
        // "- ", so they line up with the item's text.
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
    // For "> " this leaves ">". For the indent of a list item it leaves nothing, so empty lines
    // inside the item stay empty.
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

// Wider Unicode spaces such as U+3000 are not in this list, so tidyText keeps them inside a line
// and removes them only at its ends.
bool isLineSpace(char32_t cp) {
    return cp == 0x09 || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x20 || cp == 0xA0;
}

bool isAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Every run of code points for which isSpace holds replaced by one blank.
template <typename Pred>
std::string collapseRuns(const std::string& text, Pred isSpace) {
    if (isAscii(text)) {  // nothing to decode: work on the bytes
        std::string out;
        out.reserve(text.size());
        bool inSpace = false;
        WorkCancelPoll poll;
        for (char c : text) {
            poll();
            // The cast needs bytes below 0x80, which isAscii has ensured; a negative char would
            // become a huge code point.
            if (isSpace(static_cast<char32_t>(c))) {
                if (!inSpace) out += ' ';
                inSpace = true;
            } else {
                out += c;
                inSpace = false;
            }
        }
        return out;
    }
    std::u32string out;
    bool inSpace = false;
    WorkCancelPoll poll;
    for (char32_t cp : utf8ToUtf32(text)) {
        poll();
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

// The code point starting at byte i of valid UTF-8 text, and its length in len.
char32_t codePointAt(const std::string& text, std::size_t i, std::size_t& len) {
    // The first byte gives the length and its low bits start the value. For E3 80 80 the length is
    // 3, the mask 0x0F leaves 3, and two shifts by six give U+3000.
    const auto b = static_cast<unsigned char>(text[i]);
    len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // A sequence cut off at the end of the text is shortened, so the loop below does not read past
    // it.
    len = std::min(len, text.size() - i);
    char32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

// Valid UTF-8 text without Unicode white space at its ends (only the ends are decoded).
std::string trimSpaceEnds(const std::string& text) {
    std::size_t begin = 0, len = 0;
    while (begin < text.size() && isUnicodeSpace(codePointAt(text, begin, len))) begin += len;
    std::size_t end = text.size();
    // Steps back over continuation bytes (10xxxxxx) to the start of the last code point, as a
    // white space character can take several bytes.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!isUnicodeSpace(codePointAt(text, start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::string tidyText(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    // collapseRuns leaves valid UTF-8, so trimming needs to look at the ends only.
    for (std::string& line : lines) line = trimSpaceEnds(collapseRuns(line, isLineSpace));
    const std::string joined = joinStrings(lines, "\n");
    // Line feeds past the second in a row are dropped, so "a", three empty lines and "b" keep one
    // empty line. The lines were trimmed before, so a line of blanks counts as empty too.
    std::string limited;
    std::size_t feeds = 0;
    WorkCancelPoll poll;
    for (char c : joined) {
        poll();
        feeds = c == '\n' ? feeds + 1 : 0;
        if (feeds <= 2) limited += c;
    }
    return trimSpaceEnds(limited);
}

// A blank at either end stays as one space, so pieces of inline text joined later keep the gap
// between their words.
std::string collapseSpace(const std::string& text) {
    return collapseRuns(text, [](char32_t cp) { return isUnicodeSpace(cp); });
}

// With "**" on both sides " a " becomes " **a** ", because Markdown does not read a marker as
// emphasis when white space follows the opening one or precedes the closing one.
std::string wrapCore(const std::string& text, const std::string& open, const std::string& close) {
    const std::u32string cps = utf8ToUtf32(text);
    std::size_t begin = 0, end = cps.size();
    while (begin < end && isUnicodeSpace(cps[begin])) ++begin;
    while (end > begin && isUnicodeSpace(cps[end - 1])) --end;
    if (begin == end) return text;
    return utf32ToUtf8(cps.substr(0, begin)) + open + utf32ToUtf8(cps.substr(begin, end - begin)) + close +
           utf32ToUtf8(cps.substr(end));
}

}  // namespace qb::output::detail
