#pragma once
// UTF-8 text broken into lines of a width, between characters where the text may break: at
// spaces, beside Han and kana, never before a closing bracket, stop or small kana and never
// after an opening bracket.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/line_break_classes.h"
#include "core/text_characters.h"
#include "core/utf8_codec.h"

namespace qb {

// One line: the bytes [begin, end) are drawn; the blanks or the line feed after end are left
// out, and the next line starts at next.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

namespace detail {

// May a line end between characters of these flags (blanks between them when spaced) when it
// must, that is, without breaking a rule of where lines may not start or end?
inline bool mayPartLine(std::uint8_t before, std::uint8_t after, bool spaced) {
    using namespace line_break;
    if ((after & kNoStart) || (before & kNoEnd)) return false;
    return spaced || !((before | after) & kQuote);
}

// May a line end there by choice: beside a blank, after a zero width space, or beside Han and
// kana, and nowhere a rule forbids?
inline bool mayBreakLine(std::uint8_t before, std::uint8_t after, bool spaced) {
    using namespace line_break;
    if (!mayPartLine(before, after, spaced)) return false;
    if (spaced || (before & kBreakAfter)) return true;
    return ((before | after) & kIdeographic) && !((before | after) & kGlue);
}

}  // namespace detail

// The line that starts at start (a character's start): as many characters as fit the width,
// up to the last place the text may break there. advance(code point) gives the width of each
// code point as drawn (a byte that is not UTF-8 is drawn as U+FFFD). The blanks where it
// breaks are left out and take no width; a line feed always ends a line. A line holds at least
// one character: where the text cannot break before the width is full, it breaks after the
// last character that fits (before a character that may start a line, when there is one), and
// a character wider than the line stands alone. A width of 0 or less breaks at line feeds only.
template <class Advance>
TextLine nextLine(std::string_view text, std::size_t start, float width, const Advance& advance) {
    using namespace line_break;
    const bool wraps = width > 0;
    float inked = 0;          // the line's width up to its last character that is no blank
    float blanks = 0;         // the blanks after it
    bool hasInk = false;      // a character that is no blank is on the line
    std::uint8_t before = 0;  // that last character's flags
    std::size_t inkEnd = start;
    // The last place the line may break, and the last it may part at when it must.
    std::size_t breakEnd = 0, breakNext = 0, partEnd = 0, partNext = 0;
    bool canBreak = false, canPart = false;
    for (std::size_t pos = start; pos < text.size();) {
        if (text[pos] == '\n') return {start, inkEnd, pos + 1};
        char32_t first = 0;
        std::size_t firstLength = 0;
        const std::size_t end = nextCharacterStart(text, pos, &first, &firstLength);
        const std::uint8_t flags = lineBreakFlags(first);
        float w = advance(first);
        for (std::size_t at = pos + firstLength; at < end;) {
            char32_t cp = 0xFFFD;
            const std::size_t length = detail::utf8SequenceAt(text, at, &cp);
            w += advance(length > 0 ? cp : char32_t{0xFFFD});
            at += length > 0 ? length : 1;
        }
        if (flags & kSpace) {
            blanks += w;
            pos = end;
            continue;
        }
        if (hasInk) {
            const bool spaced = inkEnd != pos;
            if (detail::mayBreakLine(before, flags, spaced)) {
                canBreak = true;
                breakEnd = inkEnd;
                breakNext = pos;
            }
            if (detail::mayPartLine(before, flags, spaced)) {
                canPart = true;
                partEnd = inkEnd;
                partNext = pos;
            }
            if (wraps && inked + blanks + w > width) {
                if (canBreak) return {start, breakEnd, breakNext};
                if (canPart) return {start, partEnd, partNext};
                return {start, inkEnd, pos};
            }
        }
        inked += blanks + w;
        blanks = 0;
        hasInk = true;
        before = flags;
        inkEnd = end;
        pos = end;
    }
    return {start, inkEnd, text.size()};
}

// Calls each(line) for every line of the text, the first starting at 0 and each next where the
// one before said, until one reaches the end (an empty text is one empty line) or each gives
// false.
template <class Advance, class Each>
void forEachLine(std::string_view text, float width, const Advance& advance, Each&& each) {
    std::size_t at = 0;
    do {
        const TextLine line = nextLine(text, at, width, advance);
        if (!each(line)) return;
        at = line.next;
    } while (at < text.size());
}

// Every line of the text, as forEachLine gives them.
template <class Advance>
std::vector<TextLine> textLines(std::string_view text, float width, const Advance& advance) {
    std::vector<TextLine> lines;
    forEachLine(text, width, advance, [&lines](const TextLine& line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// The number of textLines, without a list of them.
template <class Advance>
std::size_t lineCount(std::string_view text, float width, const Advance& advance) {
    std::size_t count = 0;
    forEachLine(text, width, advance, [&count](const TextLine&) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace qb
