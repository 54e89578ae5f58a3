#pragma once
// UTF-8 text broken into lines of a width, between characters where the text may break: at
// spaces, beside Han and kana, never before a closing bracket, stop or small kana and never
// after an opening bracket.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace qb {

// The width of one code point as it is drawn.
using CodePointAdvance = std::function<float(char32_t)>;

// One line: the bytes [begin, end) are drawn; the blanks or the line feed after end are left
// out, and the next line starts at next.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The line that starts at start (a character's start): as many characters as fit the width,
// up to the last place the text may break there. The blanks where it breaks are left out and
// take no width; a line feed always ends a line. A line holds at least one character: where the
// text cannot break before the width is full, it breaks after the last character that fits
// (before a character that may start a line, when there is one), and a character wider than
// the line stands alone. A width of 0 or less breaks at line feeds only.
TextLine nextLine(std::string_view text, std::size_t start, float width, const CodePointAdvance& advance);

// Calls each(line) for every line of the text, the first starting at 0 and each next where the
// one before said, until one reaches the end (an empty text is one empty line) or each gives
// false.
template <class Each>
void forEachLine(std::string_view text, float width, const CodePointAdvance& advance, Each&& each) {
    std::size_t at = 0;
    do {
        const TextLine line = nextLine(text, at, width, advance);
        if (!each(line)) return;
        at = line.next;
    } while (at < text.size());
}

// Every line of the text, as forEachLine gives them.
std::vector<TextLine> textLines(std::string_view text, float width, const CodePointAdvance& advance);

// The number of textLines, without a list of them.
std::size_t lineCount(std::string_view text, float width, const CodePointAdvance& advance);

}  // namespace qb
