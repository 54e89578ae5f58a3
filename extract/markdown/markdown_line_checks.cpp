/*
 * Tests whether the text at an offset opens, continues or closes a Markdown block, following md4c.
 * The tests only read the text; their findings go back through reference parameters, mostly an end
 * offset from which a caller can read on. Several take the character at beg as the mark without
 * checking which one it is, so the caller must have looked at it first. The number
 * htmlStartCondition returns is the type htmlEndCondition needs to find the end of that HTML
 * block, and a Container filled by isContainerMark can be held against an earlier one with
 * compatible.
 */
#include "extract/markdown/markdown_line_checks.h"

#include <algorithm>

namespace qb::extract::detail::markdown {

bool LineChecks::asciiCaseEq(std::size_t off, std::string_view word) const {
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(at(off + i)) != upper(word[i])) return false;
    return true;
}

bool LineChecks::asciiEq(std::size_t off, std::string_view word) const {
    for (std::size_t i = 0; i < word.size(); ++i)
        if (at(off + i) != word[i]) return false;
    return true;
}

// Returns only the columns added by the blanks at beg; total is the column already reached, which
// matters because a tab runs to the next multiple of 4. With total 1, a tab leads to (1 + 4) & ~3
// = 4, so the result is 3, not 4.
unsigned LineChecks::indentation(unsigned total, std::size_t beg, std::size_t& end) const {
    std::size_t off = beg;
    unsigned indent = total;
    while (off < size() && isBlank(s_[off])) {
        indent = s_[off] == '\t' ? (indent + 4) & ~3u : indent + 1;
        ++off;
    }
    end = off;
    return indent - total;
}

// Three or more of the character at beg, with blanks between them allowed, and nothing else up to
// the line end: "- - -" counts 3. On failure killer is the offset where the scan stopped. A later
// mark of the same run would stop there too, so testing it again before that offset is pointless.
bool LineChecks::isHrLine(std::size_t beg, std::size_t& end, std::size_t& killer) const {
    std::size_t off = beg + 1;
    unsigned n = 1;
    while (off < size() && (s_[off] == s_[beg] || s_[off] == ' ' || s_[off] == '\t')) {
        if (s_[off] == s_[beg]) ++n;
        ++off;
    }
    if (n < 3 || (off < size() && !isNewline(s_[off]))) {
        killer = off;
        return false;
    }
    end = off;
    return true;
}

// The scan goes on to a seventh "#" so that seven can be told from six and refused. A blank, tab
// or line end must follow the marks: "#5" is no heading, a lone "#" is an empty one. level is
// already written when that last test fails, so use it only after true.
bool LineChecks::isAtxHeading(std::size_t beg, std::size_t& contentBeg, std::size_t& end, unsigned& level) const {
    std::size_t off = beg + 1;
    while (off < size() && s_[off] == '#' && off - beg < 7) ++off;
    const std::size_t n = off - beg;
    if (n > 6) return false;
    level = static_cast<unsigned>(n);
    if (off < size() && s_[off] != ' ' && s_[off] != '\t' && !isNewline(s_[off])) return false;
    while (off < size() && s_[off] == ' ') ++off;
    contentBeg = off;
    end = off;
    return true;
}

// A single mark is enough, but the run may not be broken: "===" followed by blanks passes, "= ="
// does not.
bool LineChecks::isSetextUnderline(std::size_t beg, std::size_t& end) const {
    std::size_t off = beg + 1;
    while (off < size() && s_[off] == s_[beg]) ++off;
    while (off < size() && s_[off] == ' ') ++off;
    if (off < size() && !isNewline(s_[off])) return false;
    end = off;
    return true;
}

// Reads cells of dashes with optional colons at either side, separated by pipes. "|---|:-:|" gives
// 2 columns: the outer pipes add no cell.
bool LineChecks::isTableUnderline(std::size_t beg, std::size_t& end, unsigned& columns) const {
    std::size_t off = beg;
    bool foundPipe = false;
    unsigned cells = 0;
    if (off < size() && s_[off] == '|') {
        foundPipe = true;
        ++off;
        while (off < size() && isWhitespace(s_[off])) ++off;
    }
    while (true) {
        bool delimited = false;
        const std::size_t cellBeg = off;
        if (off < size() && s_[off] == ':') ++off;
        while (off < size() && s_[off] == '-') ++off;
        if (off < size() && s_[off] == ':') ++off;
        // The colons count towards the three characters, so ":-:" is a cell and "--" is not.
        if (off - cellBeg < 3) return false;
        ++cells;
        while (off < size() && isWhitespace(s_[off])) ++off;
        if (off < size() && s_[off] == '|') {
            delimited = true;
            foundPipe = true;
            ++off;
            while (off < size() && isWhitespace(s_[off])) ++off;
        }
        if (off >= size() || isNewline(s_[off])) break;
        // Without a pipe after the cell, more text on the line means this is no underline, as in
        // "--- ---".
        if (!delimited) return false;
    }
    // A lone "---" has no pipe and must stay free to be read as a rule or a heading underline.
    if (!foundPipe) return false;
    end = off;
    columns = cells;
    return true;
}

// The fence length is set as soon as three fence characters are seen, as md4c does.
bool LineChecks::isOpeningFence(std::size_t beg, std::size_t& end, unsigned& fenceLength) const {
    std::size_t off = beg;
    while (off < size() && s_[off] == s_[beg]) ++off;
    if (off - beg < 3) return false;
    fenceLength = static_cast<unsigned>(off - beg);
    while (off < size() && s_[off] == ' ') ++off;
    while (off < size() && !isNewline(s_[off])) {
        // With backticks, a line such as "```a```" is inline code, not a fence. Tilde fences have
        // no such limit on the text after them.
        if (s_[beg] == '`' && s_[off] == '`') return false;
        ++off;
    }
    end = off;
    return true;
}

// The closing run must be at least as long as the opening one, with only blanks after it: "```"
// does not close a fence of four, while five backticks close one of three. end is set on failure
// too, to where the scan stopped.
bool LineChecks::isClosingFence(char ch, unsigned fenceLength, std::size_t beg, std::size_t& end) const {
    std::size_t off = beg;
    bool closing = false;
    while (off < size() && s_[off] == ch) ++off;
    if (off - beg >= fenceLength) {
        while (off < size() && s_[off] == ' ') ++off;
        closing = off >= size() || isNewline(s_[off]);
    }
    end = off;
    return closing;
}

// A complete opening or closing tag on one line (md_is_html_tag without lines).
bool LineChecks::isHtmlTag(std::size_t beg, std::size_t& end) const {
    std::size_t off = beg;
    const std::size_t lineEnd = size();
    if (off + 1 >= lineEnd) return false;
    ++off;
    // States: -1 closing tag, which takes no attributes; 0 after the tag name or a value, where
    // whitespace must come before an attribute; 1 after that whitespace; 2 after an attribute
    // name; 3 after "="; 41 in an unquoted value, 42 in a single-quoted one, 43 in a double-quoted
    // one. A ">" ends the tag only in states up to 2, so one inside quotes is part of the value.
    int state = 0;
    if (at(off) == '/') {
        state = -1;
        ++off;
    }
    if (off >= lineEnd || !isAlpha(s_[off])) return false;
    ++off;
    while (off < lineEnd && (isAlnum(s_[off]) || s_[off] == '-')) ++off;
    while (off < lineEnd && !isNewline(s_[off])) {
        const char c = s_[off];
        if (state > 40) {
            if (state == 41 && (isBlank(c) || isAnyOf(c, "\"'=<>`"))) {
                state = 0;
                // Cancels the step below, so the character that ended the value is read again in
                // state 0. In "<a b=c>" the ">" then closes the tag.
                --off;
            } else if ((state == 42 && c == '\'') || (state == 43 && c == '"')) {
                state = 0;
            }
            ++off;
        } else if (isWhitespace(c)) {
            if (state == 0) state = 1;
            ++off;
        } else if (state <= 2 && c == '>') {
            end = off + 1;
            return true;
        } else if (state <= 2 && c == '/' && off + 1 < lineEnd && s_[off + 1] == '>') {
            end = off + 2;
            return true;
        } else if ((state == 1 || state == 2) && (isAlpha(c) || c == '_' || c == ':')) {
            ++off;
            while (off < lineEnd && (isAlnum(s_[off]) || isAnyOf(s_[off], "_.:-"))) ++off;
            state = 2;
        } else if (state == 2 && c == '=') {
            ++off;
            state = 3;
        } else if (state == 3) {
            if (c == '"') {
                state = 43;
            } else if (c == '\'') {
                state = 42;
            } else if (!isAnyOf(c, "\"'=<>`") && !isNewline(c)) {
                state = 41;
            } else {
                return false;
            }
            ++off;
        } else {
            return false;
        }
    }
    // The line ended inside the tag, perhaps within a quoted value; a tag spread over lines does
    // not count.
    return false;
}

// Returns the HTML block type, 1 to 7, or 0 for none, trying them in that order so that the more
// specific types win over 7, which takes any complete tag.
int LineChecks::htmlStartCondition(std::size_t beg) const {
    static constexpr std::string_view kType1[] = {"script", "pre", "style"};
    static constexpr std::string_view kType6[] = {
        "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
        "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "frame", "frameset", "h1", "head", "header", "hr", "html", "iframe", "legend", "li",
        "link", "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param",
        "section", "source", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title", "tr",
        "track", "ul"};
    std::size_t off = beg + 1;
    for (const auto name : kType1)
        if (off + name.size() <= size() && asciiCaseEq(off, name)) return 1;
    if (off + 3 < size() && s_[off] == '!' && s_[off + 1] == '-' && s_[off + 2] == '-') return 2;
    if (off < size() && s_[off] == '?') return 3;
    if (off < size() && s_[off] == '!') {
        if (off + 1 < size() && isUpper(s_[off + 1])) return 4;
        if (off + 8 < size() && asciiEq(off, "![CDATA[")) return 5;
    }
    if (off + 1 < size() && (isAlpha(s_[off]) || (s_[off] == '/' && isAlpha(s_[off + 1])))) {
        if (s_[off] == '/') ++off;
        // md4c tries the names of the first letter in this order and stops at the first match.
        const char first = static_cast<char>(upper(s_[off]) - 'A' + 'a');
        for (const auto name : kType6) {
            if (name[0] != first || off + name.size() > size() || !asciiCaseEq(off, name)) continue;
            // The name must end here. In "<tdx>" the "td" matches but "x" follows, so the loop is
            // left and only type 7 remains possible.
            const std::size_t tmp = off + name.size();
            if (tmp >= size()) return 6;
            if (isBlank(s_[tmp]) || isNewline(s_[tmp]) || s_[tmp] == '>') return 6;
            if (tmp + 1 < size() && s_[tmp] == '/' && s_[tmp + 1] == '>') return 6;
            break;
        }
    }
    if (off + 1 < size()) {
        std::size_t end = 0;
        if (isHtmlTag(beg, end)) {
            while (end < size() && isWhitespace(s_[end])) ++end;
            // Type 7 needs the tag alone on the rest of its line: "<b>" passes, "<b>hi" gives 0.
            if (end >= size() || isNewline(s_[end])) return 7;
        }
    }
    return 0;
}

// On success end is just past the match; otherwise it is where the search stopped, at the line end
// if one was met.
bool LineChecks::lineContains(std::size_t beg, std::string_view what, std::size_t& end) const {
    std::size_t i = beg;
    for (; i + what.size() < size(); ++i) {
        if (isNewline(s_[i])) break;
        if (s_.compare(i, what.size(), what) == 0) {
            end = i + what.size();
            return true;
        }
    }
    end = i;
    return false;
}

// Returns type itself when this line ends the block and 0 when the block goes on.
int LineChecks::htmlEndCondition(int type, std::size_t beg, std::size_t& end) const {
    switch (type) {
        case 1: {
            std::size_t off = beg;
            while (off < size() && !isNewline(s_[off])) {
                if (s_[off] == '<') {
                    // Any of the three closers ends a type 1 block, whichever tag opened it.
                    for (const std::string_view closer : {"</script>", "</style>", "</pre>"}) {
                        if (asciiCaseEq(off, closer)) {
                            end = off + closer.size();
                            return 1;
                        }
                    }
                }
                ++off;
            }
            end = off;
            return 0;
        }
        case 2: return lineContains(beg, "-->", end) ? 2 : 0;
        case 3: return lineContains(beg, "?>", end) ? 3 : 0;
        case 4: return lineContains(beg, ">", end) ? 4 : 0;
        case 5: return lineContains(beg, "]]>", end) ? 5 : 0;
        default:
            // Types 6 and 7 end at a blank line, so beg must already be past the indentation.
            end = beg;
            return isNewline(at(beg)) ? type : 0;
    }
}

// Fills c for a quote, bullet or ordered mark. contentsIndent is the column right after the mark,
// without the blanks that follow: "12. x" at indent 0 gives start 12, contentsIndent 0 + 2 + 1 = 3
// and end three characters after beg. c.start may be changed even when the answer is false.
bool LineChecks::isContainerMark(unsigned indent, std::size_t beg, std::size_t& end, Container& c) const {
    std::size_t off = beg;
    if (off >= size() || indent >= kCodeIndent) return false;
    if (s_[off] == '>') {
        c.ch = '>';
        c.markIndent = indent;
        c.contentsIndent = indent + 1;
        end = off + 1;
        return true;
    }
    // A bullet needs a blank or line end after it, so "-5" is ordinary text; ">" above needs
    // nothing.
    if (isAnyOf(s_[off], "-+*") && (off + 1 >= size() || isBlank(s_[off + 1]) || isNewline(s_[off + 1]))) {
        c.ch = s_[off];
        c.markIndent = indent;
        c.contentsIndent = indent + 1;
        end = off + 1;
        return true;
    }
    // Nine digits at most keep the number within 999999999, which fits a 32-bit unsigned.
    const std::size_t maxEnd = std::min(off + 9, size());
    c.start = 0;
    while (off < maxEnd && isDigit(s_[off])) {
        c.start = c.start * 10 + static_cast<unsigned>(s_[off] - '0');
        ++off;
    }
    if (off > beg && (at(off) == '.' || at(off) == ')') &&
        (off + 1 >= size() || isBlank(s_[off + 1]) || isNewline(s_[off + 1]))) {
        c.ch = s_[off];
        c.markIndent = indent;
        c.contentsIndent = indent + static_cast<unsigned>(off - beg) + 1;
        end = off + 1;
        return true;
    }
    return false;
}

// Tells whether c can be a further item of pivot's list. ch holds the bullet or the "." or ")"
// after the number, so "1." and "2)" belong to different lists, while the numbers themselves are
// not compared.
bool LineChecks::compatible(const Container& pivot, const Container& c) {
    return c.ch != '>' && c.ch == pivot.ch && c.markIndent <= pivot.contentsIndent;
}

}  // namespace qb::extract::detail::markdown
