#include "core/line_breaks.h"

#include "core/line_break_classes.h"
#include "core/text_characters.h"
#include "core/utf8_codec.h"

namespace qb {

namespace {

using namespace line_break;

// May a line end between characters of these flags (blanks between them when spaced) when it
// must, that is, without breaking a rule of where lines may not start or end?
bool mayPart(std::uint8_t before, std::uint8_t after, bool spaced) {
    if ((after & kNoStart) || (before & kNoEnd)) return false;
    return spaced || !((before | after) & kQuote);
}

// May a line end there by choice: beside a blank, after a zero width space, or beside Han and
// kana, and nowhere a rule forbids?
bool mayBreak(std::uint8_t before, std::uint8_t after, bool spaced) {
    if (!mayPart(before, after, spaced)) return false;
    if (spaced || (before & kBreakAfter)) return true;
    return ((before | after) & kIdeographic) && !((before | after) & kGlue);
}

// A character of the text: where it ends, its first code point's flags and its width.
struct Character {
    std::size_t end = 0;
    std::uint8_t flags = 0;
    float width = 0;
};

Character characterAt(std::string_view text, std::size_t pos, const CodePointAdvance& advance) {
    Character c;
    c.end = nextCharacterStart(text, pos);
    for (std::size_t at = pos; at < c.end;) {
        char32_t cp = 0xFFFD;  // a byte that is not UTF-8 draws as the replacement character
        const std::size_t length = detail::utf8SequenceAt(text, at, &cp);
        if (at == pos) c.flags = length == 0 ? 0 : lineBreakFlags(cp);
        c.width += advance(length == 0 ? 0xFFFD : cp);
        at += length == 0 ? 1 : length;
    }
    return c;
}

}  // namespace

TextLine nextLine(std::string_view text, std::size_t start, float width, const CodePointAdvance& advance) {
    const bool wraps = width > 0;
    float inked = 0;           // the line's width up to its last character that is no blank
    float blanks = 0;          // the blanks after it
    bool hasInk = false;       // a character that is no blank is on the line
    std::uint8_t before = 0;   // that last character's flags
    std::size_t inkEnd = start;
    // The last place the line may break, and the last it may part at when it must.
    std::size_t breakEnd = 0, breakNext = 0, partEnd = 0, partNext = 0;
    bool canBreak = false, canPart = false;
    for (std::size_t pos = start; pos < text.size();) {
        if (text[pos] == '\n') return {start, inkEnd, pos + 1};
        const Character c = characterAt(text, pos, advance);
        if (c.flags & kSpace) {
            blanks += c.width;
            pos = c.end;
            continue;
        }
        if (hasInk) {
            const bool spaced = inkEnd != pos;
            if (mayBreak(before, c.flags, spaced)) {
                canBreak = true;
                breakEnd = inkEnd;
                breakNext = pos;
            }
            if (mayPart(before, c.flags, spaced)) {
                canPart = true;
                partEnd = inkEnd;
                partNext = pos;
            }
            if (wraps && inked + blanks + c.width > width) {
                if (canBreak) return {start, breakEnd, breakNext};
                if (canPart) return {start, partEnd, partNext};
                return {start, inkEnd, pos};
            }
        }
        inked += blanks + c.width;
        blanks = 0;
        hasInk = true;
        before = c.flags;
        inkEnd = c.end;
        pos = c.end;
    }
    return {start, inkEnd, text.size()};
}

std::vector<TextLine> textLines(std::string_view text, float width, const CodePointAdvance& advance) {
    std::vector<TextLine> lines;
    forEachLine(text, width, advance, [&lines](const TextLine& line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

std::size_t lineCount(std::string_view text, float width, const CodePointAdvance& advance) {
    std::size_t count = 0;
    forEachLine(text, width, advance, [&count](const TextLine&) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace qb
