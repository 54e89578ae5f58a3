/*
 * Follows a Markdown text line by line as md4c's line parser would, to find where it can be cut
 * into pieces that render on their own. LineReader applies one line to a Reading: it classifies
 * the line, updates the container stack, then opens, extends or closes a block and adds to the
 * cost estimate. Planner holds the readings that are still possible, forks them through Choices
 * where the outcome is unknown and merges those that go on alike. Where one fresh reading is left,
 * the stretch is closed and packed into a piece.
 */
#include "extract/markdown_sections.h"

#include <md4c.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/work_cancel.h"

namespace qb::extract::detail {

const char* const costlyMarkdownWarning =
    "The Markdown holds a part that would take too long to convert; the text from that part on is kept as plain text.";

namespace {

// The reading below follows md4c 0.4.8's reading of lines (md_analyze_line, md_process_line and
// the checks they call) step by step, in its order, with the GitHub dialect's flags. It keeps
// only what decides how later lines are read, and so where the reading is as at the start.

constexpr unsigned kCodeIndent = 4;
// Readings kept apart at once; past it no more cuts are made.
constexpr std::size_t kMaxReadings = 16;

// Estimated renderer time in nanoseconds (measured on a loaded machine, rounded up).
constexpr double kLineCost = 1000;         // reading one line and its block
constexpr double kContainerCost = 10;      // matching one open container on a line
constexpr double kByteCost = 4;            // scanning and writing one byte
constexpr double kTaskCost = 3000;         // a task list item's check box
constexpr double kMarkCost = 500;          // one inline mark character
constexpr double kPairCost = 2000;         // resolving one "[...]"
constexpr double kCandidateCost = 1000;    // one permissive autolink candidate
constexpr double kLineWalkCost = 3;        // each earlier line of its paragraph that a "]" walks past
constexpr double kMarkScanCost = 2;        // each later mark that an autolink candidate scans past

bool isNewline(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isWhitespace(char c) { return isBlank(c) || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAlpha(char c) { return isUpper(c) || isLower(c); }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isPunct(char c) { return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126); }
// NUL, which at() gives past the end of the text, matches no set.
bool isAnyOf(char c, std::string_view set) { return c != '\0' && set.find(c) != std::string_view::npos; }
char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Line is what one line was read as, while Block is what the lines so far are building. The two
// are kept apart because a later line can turn an open paragraph into a setext heading or a table.
enum class Line : std::uint8_t { blank, hr, atxHeading, setextUnderline, text, fencedCode, indentedCode, html, tableUnderline, table };
enum class Block : std::uint8_t { none, rule, heading, setextHeading, code, paragraph, html, table };

// An open quote or list. ch is '>' for a quote, the bullet character, or the '.' or ')' that
// follows a number. Equality leaves start out, because the number matters just on the line that
// holds the mark, where it decides whether a list may interrupt a paragraph.
struct Container {
    char ch = 0;
    unsigned start = 0;
    unsigned markIndent = 0;
    unsigned contentsIndent = 0;
    bool operator==(const Container& o) const {
        return ch == o.ch && markIndent == o.markIndent && contentsIndent == o.contentsIndent;
    }
};

// The result of classifying one line. beg and end bound its content once indentation and container
// marks are taken off, and indent is the indentation left after the containers took their share.
struct LineAnalysis {
    Line kind = Line::blank;
    unsigned data = 0;
    std::size_t beg = 0;
    std::size_t end = 0;
    unsigned indent = 0;
    bool task = false;  // a task list item's mark was taken off the line
};

// What md4c's inline pass over the block being built grows with.
struct InlineTally {
    std::size_t lines = 0;        // lines read inline so far
    std::size_t marks = 0;        // mark characters so far
    std::size_t candidates = 0;   // permissive URL and WWW autolink candidates so far
    std::size_t opens = 0;        // "[" not closed yet
    bool definitionsOnly = true;  // every line so far is a link reference definition, taken off before

    // Each field is merged on its own, so the result may match neither reading, but its counts are
    // not below those of either. definitionsOnly becomes false as soon as one side is false, since
    // that is the dearer case.
    void absorb(const InlineTally& o) {
        lines = std::max(lines, o.lines);
        marks = std::max(marks, o.marks);
        candidates = std::max(candidates, o.candidates);
        opens = std::max(opens, o.opens);
        definitionsOnly = definitionsOnly && o.definitionsOnly;
    }
};

// One way md4c may be reading the text at a line start.
struct Reading {
    // Outermost first. analyzeLine matches a line against them in this order, and new ones are
    // added at the back.
    std::vector<Container> containers;
    Line pivot = Line::blank;        // the kind of the line the current block started with
    char fenceChar = 0;              // that line's first character when it opened fenced code
    unsigned fenceLength = 0;
    int htmlType = 0;
    Block block = Block::none;       // the block being built
    unsigned blockLines = 0;
    bool blockMayDefine = false;     // it starts with what may be a link reference definition
    // Set at a blank line when the innermost matched list item may have begun blank, and used up
    // by the next line with content.
    bool twoBlankLines = false;
    // The low byte of the last 8 bytes of md4c's block records, which it reads as a block type
    // when a list item may have begun with two blank lines; and what it was before the current
    // block and before its last line.
    std::uint8_t lastRecord = 0;
    std::uint8_t recordBeforeBlock = 0;
    std::uint8_t previousLineRecord = 0;

    // The estimate of the stretch so far; no part of the reading.
    double cost = 0;
    // These two hold for the whole stretch and are reset by the planner at a cut, whereas tally
    // belongs to the current block and is reset when a block starts.
    bool mayDefine = false;
    bool refers = false;
    InlineTally tally;

    // True when the next line would be read like the first line of a text. The record bytes and
    // twoBlankLines are not asked for, since they have an effect just inside a list item, and
    // entering a container writes a new record first.
    bool fresh() const { return containers.empty() && pivot == Line::blank && block == Block::none && htmlType == 0; }

    // Compares what can change how later lines are read, and nothing else, so that more readings
    // can be merged. Line counts of 2 and above are equal here because the code tells apart just
    // 0, 1 and more. Fence fields count within fenced code, and the record bytes within a
    // container or an open block.
    bool sameReading(const Reading& o) const {
        const bool inContainers = !containers.empty();
        return containers == o.containers && pivot == o.pivot &&
               (pivot != Line::fencedCode || (fenceChar == o.fenceChar && fenceLength == o.fenceLength)) &&
               htmlType == o.htmlType && block == o.block && std::min(blockLines, 2u) == std::min(o.blockLines, 2u) &&
               blockMayDefine == o.blockMayDefine && (!inContainers || twoBlankLines == o.twoBlankLines) &&
               (!inContainers || lastRecord == o.lastRecord) &&
               (block == Block::none || (recordBeforeBlock == o.recordBeforeBlock &&
                                         previousLineRecord == o.previousLineRecord));
    }

    // Keeps the larger estimate of two readings that read on alike.
    void absorb(const Reading& o) {
        cost = std::max(cost, o.cost);
        mayDefine = mayDefine || o.mayDefine;
        refers = refers || o.refers;
        tally.absorb(o.tally);
    }
};

// Where md4c's outcome depends on what this reading does not follow (whether a paragraph's
// first lines are link reference definitions), every outcome is followed: a line is read once
// per path of choices.
class Choices {
public:
    explicit Choices(std::vector<unsigned> path = {}) : path_(std::move(path)) {}

    // Replays the given path first; past its end it answers 0 and notes how many options there
    // were. With path {1}, the first call gives 1, and a second call with 3 options gives 0 and
    // leaves {3} in freshChoices, from which the planner builds the paths {1, 1} and {1, 2}.
    unsigned next(unsigned options) {
        if (taken_ < path_.size()) return path_[taken_++];
        ++taken_;
        fresh_.push_back(options);
        return 0;
    }
    const std::vector<unsigned>& path() const { return path_; }
    // The option counts of the choices past the given path, each taken as 0.
    const std::vector<unsigned>& freshChoices() const { return fresh_; }

private:
    std::vector<unsigned> path_;
    std::size_t taken_ = 0;
    std::vector<unsigned> fresh_;
};

// Holds nothing but the text. What changes from line to line lives in the Reading passed in, so
// one reader can serve several readings of the same line one after the other.
class LineReader {
public:
    explicit LineReader(std::string_view text) : s_(text) {}

    std::size_t size() const { return s_.size(); }

    // The start of the line after the one at beg.
    std::size_t nextLine(std::size_t beg) const {
        std::size_t off = beg;
        while (off < s_.size() && !isNewline(s_[off])) ++off;
        // A CR LF pair counts as one line break, and so does a lone CR. At the end of the text
        // at() gives NUL and neither test matches. For a beg inside the text the result is larger
        // than beg, which is what ends the planner's loop.
        if (at(off) == '\r') ++off;
        if (at(off) == '\n') ++off;
        return off;
    }

    // Reads the line at beg into r and adds its estimate.
    void read(Reading& r, std::size_t beg, Choices& choices) const {
        // Taken before analyzeLine changes the stack, because the matching cost depends on the
        // containers that were open when the line began.
        const std::size_t depth = r.containers.size();
        LineAnalysis line;
        analyzeLine(r, beg, line, choices);
        processLine(r, line, choices);
        r.cost += kLineCost + kContainerCost * static_cast<double>(depth) + kByteCost * static_cast<double>(line.end - beg) +
                  (line.task ? kTaskCost : 0);
    }

private:
    // md4c reads a NUL past the end.
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

    bool asciiCaseEq(std::size_t off, std::string_view word) const {
        for (std::size_t i = 0; i < word.size(); ++i)
            if (upper(at(off + i)) != upper(word[i])) return false;
        return true;
    }
    bool asciiEq(std::size_t off, std::string_view word) const {
        for (std::size_t i = 0; i < word.size(); ++i)
            if (at(off + i) != word[i]) return false;
        return true;
    }

    // Gives the columns that the blanks at beg add to total, with tabs running to the next
    // multiple of 4. With total 2, one tab reaches column (2 + 4) & ~3 = 4, so the result is 2.
    // Callers pass the same variable as beg and end, which works because beg is a copy.
    unsigned indentation(unsigned total, std::size_t beg, std::size_t& end) const {
        std::size_t off = beg;
        unsigned indent = total;
        while (off < size() && isBlank(s_[off])) {
            indent = s_[off] == '\t' ? (indent + 4) & ~3u : indent + 1;
            ++off;
        }
        end = off;
        return indent - total;
    }

    // Needs three or more of the same character with nothing but blanks between them. On failure
    // killer receives the offset where the scan stopped. For "* * * a" that is the "a", so the
    // caller does not repeat the scan at the second and third mark, and a line of many marks stays
    // linear. end is left alone on failure.
    bool isHrLine(std::size_t beg, std::size_t& end, std::size_t& killer) const {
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

    // The scan stops at the seventh "#", which is enough to refuse the line. "#a" is refused as
    // well, because a blank or the line's end has to follow the marks. The outputs are written
    // after the last test, so the caller's offsets stay as they were on failure.
    bool isAtxHeading(std::size_t beg, std::size_t& contentBeg, std::size_t& end, unsigned& level) const {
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

    // One character is enough for an underline. The caller has checked that it is '=' or '-';
    // after the run, nothing but spaces may follow up to the line's end.
    bool isSetextUnderline(std::size_t beg, std::size_t& end) const {
        std::size_t off = beg + 1;
        while (off < size() && s_[off] == s_[beg]) ++off;
        while (off < size() && s_[off] == ' ') ++off;
        if (off < size() && !isNewline(s_[off])) return false;
        end = off;
        return true;
    }

    bool isTableUnderline(std::size_t beg, std::size_t& end) const {
        std::size_t off = beg;
        bool foundPipe = false;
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
            // Colons count towards the three characters a cell needs, so ":-:" passes and "--"
            // does not.
            if (off - cellBeg < 3) return false;
            while (off < size() && isWhitespace(s_[off])) ++off;
            if (off < size() && s_[off] == '|') {
                delimited = true;
                foundPipe = true;
                ++off;
                while (off < size() && isWhitespace(s_[off])) ++off;
            }
            if (off >= size() || isNewline(s_[off])) break;
            if (!delimited) return false;
        }
        // A pipe is required somewhere, so "---" on its own is no table underline, while "--- |
        // ---" is.
        if (!foundPipe) return false;
        end = off;
        return true;
    }

    // The fence length is set as soon as three fence characters are seen, as md4c does.
    bool isOpeningFence(std::size_t beg, std::size_t& end, unsigned& fenceLength) const {
        std::size_t off = beg;
        while (off < size() && s_[off] == s_[beg]) ++off;
        if (off - beg < 3) return false;
        fenceLength = static_cast<unsigned>(off - beg);
        while (off < size() && s_[off] == ' ') ++off;
        // The rest of a backtick fence's line may hold no backtick, so "```a```" is not taken for
        // a fence. A tilde fence has no such limit.
        while (off < size() && !isNewline(s_[off])) {
            if (s_[beg] == '`' && s_[off] == '`') return false;
            ++off;
        }
        end = off;
        return true;
    }

    // The run has to be at least as long as the opening one: three backticks do not close a fence
    // of four. end moves to where the scan stopped even when the answer is no, so a caller that
    // needs the line's start has to keep it beforehand.
    bool isClosingFence(char ch, unsigned fenceLength, std::size_t beg, std::size_t& end) const {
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
    bool isHtmlTag(std::size_t beg, std::size_t& end) const {
        std::size_t off = beg;
        const std::size_t lineEnd = size();
        if (off + 1 >= lineEnd) return false;
        ++off;
        // The states are -1 in a closing tag, where no attribute may follow, 0 after the tag name
        // or a value, 1 after white space, 2 after an attribute name and 3 after its "=". Within a
        // value they are 41 for unquoted, 42 for single quotes and 43 for double quotes. A new
        // attribute needs state 1 or 2, so one that directly follows a quoted value is refused.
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
                    // The character that ends an unquoted value is not part of it. Stepping back
                    // cancels the step below, so the loop reads the same character again in state
                    // 0.
                    state = 0;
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
        return false;
    }

    // Gives the kind of HTML block, 1 to 7, that the '<' at beg opens, or 0 for none. The tests
    // run from 1 up and the first match wins, because the number picks the end condition that
    // htmlEndCondition will look for on this line and the ones after it.
    int htmlStartCondition(std::size_t beg) const {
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
                const std::size_t tmp = off + name.size();
                if (tmp >= size()) return 6;
                if (isBlank(s_[tmp]) || isNewline(s_[tmp]) || s_[tmp] == '>') return 6;
                if (tmp + 1 < size() && s_[tmp] == '/' && s_[tmp + 1] == '>') return 6;
                // A listed name followed by anything else ends the search. "<colgroup>" meets
                // "col" first and stops here, but it can still become type 7 below as a complete
                // tag alone on its line.
                break;
            }
        }
        if (off + 1 < size()) {
            std::size_t end = 0;
            if (isHtmlTag(beg, end)) {
                while (end < size() && isWhitespace(s_[end])) ++end;
                if (end >= size() || isNewline(s_[end])) return 7;
            }
        }
        return 0;
    }

    bool lineContains(std::size_t beg, std::string_view what, std::size_t& end) const {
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

    // Gives the type back when the block ends on this line and 0 when it goes on, and moves end to
    // where the scan stopped. Types 1 to 5 end at a closing text within the line, the other types
    // at an empty line.
    int htmlEndCondition(int type, std::size_t beg, std::size_t& end) const {
        switch (type) {
            case 1: {
                std::size_t off = beg;
                while (off < size() && !isNewline(s_[off])) {
                    if (s_[off] == '<') {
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
                end = beg;
                return isNewline(at(beg)) ? type : 0;
        }
    }

    // Reads one quote, bullet or number mark at beg. contentsIndent is the column just after the
    // mark, before widenContents adds the white space: for "12. a" at indent 0 it is 0 + 2 + 1 =
    // 3. At most nine digits are read, which keeps start within range. An indent of 4 or more is
    // refused, as the line may be indented code.
    bool isContainerMark(unsigned indent, std::size_t beg, std::size_t& end, Container& c) const {
        std::size_t off = beg;
        if (off >= size() || indent >= kCodeIndent) return false;
        if (s_[off] == '>') {
            c.ch = '>';
            c.markIndent = indent;
            c.contentsIndent = indent + 1;
            end = off + 1;
            return true;
        }
        if (isAnyOf(s_[off], "-+*") && (off + 1 >= size() || isBlank(s_[off + 1]) || isNewline(s_[off + 1]))) {
            c.ch = s_[off];
            c.markIndent = indent;
            c.contentsIndent = indent + 1;
            end = off + 1;
            return true;
        }
        const std::size_t maxEnd = std::min(off + 9, size());
        c.start = 0;
        while (off < maxEnd && isDigit(s_[off])) {
            c.start = c.start * 10 + static_cast<unsigned>(s_[off] - '0');
            ++off;
        }
        // The delimiter becomes ch, so "1." and "1)" belong to different lists.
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

    // Whether c is the next item of the list that pivot stands for: the same mark character, and
    // the mark no further in than the item's contents. After "- a", whose contents start at 2, " -
    // b" is the next item and "* b" starts another list. Quotes are left out because analyzeLine
    // matches their marks on its own.
    static bool compatible(const Container& pivot, const Container& c) {
        return c.ch != '>' && c.ch == pivot.ch && c.markIndent <= pivot.contentsIndent;
    }

    // A paragraph may start with a link reference definition: "[" and a label closed by "]:".
    bool mayDefine(std::size_t beg) const {
        if (at(beg) != '[') return false;
        // The label may run over several lines, so line ends do not stop the scan. When no "]"
        // turns up within the reach or before the text ends, the answer is yes: that costs extra
        // readings, but it leaves no outcome out.
        constexpr std::size_t kReach = 1 << 16;
        const std::size_t last = std::min(size(), beg + kReach);
        for (std::size_t off = beg + 1; off < last; ++off) {
            const char c = s_[off];
            if (c == '\\' && off + 1 < size() && (isPunct(s_[off + 1]) || isNewline(s_[off + 1]))) {
                ++off;
            } else if (c == '[') {
                return false;
            } else if (c == ']') {
                return at(off + 1) == ':';
            }
        }
        return true;
    }

    // --- md4c's block records -------------------------------------------------------------

    void endCurrentBlock(Reading& r, Choices& choices) const {
        // Closes the open block, asking choices for the outcome where its first lines may be
        // definitions. The block can still be open afterwards: when just the underline of a setext
        // heading remains, it becomes a one-line paragraph. Callers therefore look at r.block
        // instead of taking it to be none.
        if (r.block == Block::none) return;
        if ((r.block == Block::paragraph || r.block == Block::setextHeading) && r.blockMayDefine) {
            // How many of the first lines are link reference definitions: none or some, all,
            // or (for a setext heading) all but the underline.
            const unsigned outcome = choices.next(r.block == Block::paragraph ? 2 : 3);
            if (outcome == 1) {
                // All lines were definitions and leave no block behind, so the last record is
                // again the one from before the block.
                r.lastRecord = r.recordBeforeBlock;
                r.block = Block::none;
                return;
            }
            if (outcome == 2) {
                r.block = Block::paragraph;
                r.blockLines = 1;
                r.blockMayDefine = false;
                return;
            }
        }
        if (r.block == Block::setextHeading) {
            if (r.blockLines > 1) {
                // The underline is not kept as a line of the heading, so the record goes back to
                // the line before it.
                r.lastRecord = r.previousLineRecord;
            } else {
                r.block = Block::paragraph;
                return;
            }
        }
        r.block = Block::none;
    }

    void startNewBlock(Reading& r, const LineAnalysis& line) const {
        switch (line.kind) {
            case Line::hr: r.block = Block::rule; break;
            case Line::atxHeading: r.block = Block::heading; break;
            case Line::fencedCode:
            case Line::indentedCode: r.block = Block::code; break;
            case Line::html: r.block = Block::html; break;
            default: r.block = Block::paragraph; break;
        }
        // Has to be saved before the first line is added, because addLine overwrites lastRecord
        // and endCurrentBlock may need the old value.
        r.recordBeforeBlock = r.lastRecord;
        r.blockLines = 0;
        r.blockMayDefine = false;
        r.tally = InlineTally();
    }

    void addLine(Reading& r, const LineAnalysis& line) const {
        if (r.block == Block::code || r.block == Block::html) {
            // Code and HTML lines are tracked by the low byte of their end offset, other lines by
            // that of their beginning. A line that begins at offset 260 leaves 4, which can look
            // like a block type. This is why appendAligned keeps each stretch at its offset modulo
            // 256.
            r.lastRecord = static_cast<std::uint8_t>(line.end & 0xFF);
        } else {
            r.previousLineRecord = r.lastRecord;
            r.lastRecord = static_cast<std::uint8_t>(line.beg & 0xFF);
            // Definitions can stand just at the start of a paragraph, so the first line alone is
            // tested. blockMayDefine steers the choices for this block; mayDefine stays set for
            // the stretch, even if the reading goes on to take the lines as text.
            if (r.blockLines == 0 && r.block == Block::paragraph && mayDefine(line.beg)) {
                r.blockMayDefine = true;
                r.mayDefine = true;
            }
            if (r.block != Block::rule) addInlineCost(r, line);
        }
        ++r.blockLines;
    }

    void pushRecord(Reading& r, std::uint8_t type, Choices& choices) const {
        // The open block has to be closed first: closing it may put lastRecord back to an older
        // value, which would otherwise replace the type written here.
        endCurrentBlock(r, choices);
        r.lastRecord = type;
    }

    void enterChildContainers(Reading& r, std::size_t children, Choices& choices) const {
        // analyzeLine has already pushed the new containers, so they are the last entries of the
        // stack. Their records are written outermost first, and a list mark gives two: the list,
        // then its item.
        for (std::size_t i = r.containers.size() - children; i < r.containers.size(); ++i) {
            const char ch = r.containers[i].ch;
            if (ch == '>') {
                pushRecord(r, MD_BLOCK_QUOTE, choices);
            } else {
                endCurrentBlock(r, choices);
                pushRecord(r, ch == '.' || ch == ')' ? MD_BLOCK_OL : MD_BLOCK_UL, choices);
                pushRecord(r, MD_BLOCK_LI, choices);
            }
        }
    }

    void leaveChildContainers(Reading& r, std::size_t keep, Choices& choices) const {
        // Works from the innermost container outwards and writes the records in the reverse order
        // of entering: the item before its list.
        while (r.containers.size() > keep) {
            const char ch = r.containers.back().ch;
            if (ch == '>') {
                pushRecord(r, MD_BLOCK_QUOTE, choices);
            } else {
                pushRecord(r, MD_BLOCK_LI, choices);
                pushRecord(r, ch == '.' || ch == ')' ? MD_BLOCK_OL : MD_BLOCK_UL, choices);
            }
            r.containers.pop_back();
        }
    }

    // md4c may read its last block record as a list item: when a list item began with two
    // blank lines, its next line ends the list.
    static bool itemMayHaveBegunBlank(const Reading& r, std::size_t parents, std::size_t siblings) {
        return parents > 0 && r.containers[parents - 1].ch != '>' && siblings == 0 && r.block == Block::none &&
               r.lastRecord == MD_BLOCK_LI;
    }

    // --- md_analyze_line ------------------------------------------------------------------

    void analyzeLine(Reading& r, std::size_t beg, LineAnalysis& line, Choices& choices) const {
        // parents counts the open containers that this line continues, brothers is 1 when the line
        // starts the next item of an open list, and children counts the containers it opens. What
        // lies on the old stack past parents + brothers is closed.
        unsigned totalIndent = 0;
        std::size_t parents = 0;
        std::size_t brothers = 0;
        std::size_t children = 0;
        Container container;
        std::size_t off = beg;
        std::size_t hrKiller = 0;
        // A local copy, set to blank once the line enters a new item or container, because the
        // block that was open outside cannot go on in there. r.pivot itself is left to
        // processLine.
        Line pivot = r.pivot;

        line.indent = indentation(totalIndent, off, off);
        totalIndent += line.indent;
        line.beg = off;

        // Matches the open containers from the outside in and stops at the first that does not
        // fit. A quote needs its '>' and takes one column of white space after it; a list item
        // needs enough indentation and uses it up. After "- a", with contents at 2, the line "  b"
        // continues the item with indent 0.
        while (parents < r.containers.size()) {
            const Container& c = r.containers[parents];
            if (c.ch == '>' && line.indent < kCodeIndent && at(off) == '>' && off < size()) {
                ++off;
                ++totalIndent;
                line.indent = indentation(totalIndent, off, off);
                totalIndent += line.indent;
                if (line.indent > 0) --line.indent;
                line.beg = off;
            } else if (c.ch != '>' && line.indent >= c.contentsIndent) {
                line.indent -= c.contentsIndent;
            } else {
                break;
            }
            ++parents;
        }

        // A blank line leaves list items open whatever its indentation, but a quote that lacks its
        // mark stops the match.
        if (off >= size() || isNewline(s_[off])) {
            while (parents < r.containers.size() && r.containers[parents].ch != '>') ++parents;
        }

        // Each pass either takes one container mark off the line and goes round again, or settles
        // the line's kind and leaves. The order of the tests decides between readings that
        // overlap, so moving one changes the result.
        while (true) {
            if (pivot == Line::fencedCode) {
                // Set before the fence test, which moves off even when the line does not close the
                // fence and is code to be kept.
                line.beg = off;
                if (line.indent < kCodeIndent && isClosingFence(r.fenceChar, r.fenceLength, off, off)) {
                    // A closing fence counts as blank, which makes processLine end the code block
                    // and reset the pivot.
                    line.kind = Line::blank;
                    break;
                }
                if (parents == r.containers.size()) {
                    line.kind = Line::fencedCode;
                    break;
                }
            }

            if (pivot == Line::html && r.htmlType > 0) {
                // The line is no longer in the container that holds the HTML block, so that block
                // is over and the line is read by the tests below.
                if (parents < r.containers.size()) {
                    r.htmlType = 0;
                } else {
                    const int type = htmlEndCondition(r.htmlType, off, off);
                    if (type > 0) {
                        // For types 1 to 5 the line with the closing text still belongs to the
                        // block, and the next line is read afresh because htmlType is now 0. For
                        // types 6 and 7 the empty line itself is the end and counts as blank.
                        r.htmlType = 0;
                        if (type == 6 || type == 7) {
                            line.kind = Line::blank;
                            line.indent = 0;
                            break;
                        }
                    }
                    line.kind = Line::html;
                    parents = r.containers.size();
                    break;
                }
            }

            if (off >= size() || isNewline(s_[off])) {
                // An empty line inside indented code stays part of it, provided the line is still
                // in all the open containers.
                if (pivot == Line::indentedCode && parents == r.containers.size()) {
                    line.kind = Line::indentedCode;
                } else {
                    line.kind = Line::blank;
                    if (itemMayHaveBegunBlank(r, parents, brothers + children)) r.twoBlankLines = true;
                }
                break;
            }
            if (r.twoBlankLines) {
                // With one parent fewer, the line is matched as if it stood outside that item,
                // whatever its indentation.
                if (itemMayHaveBegunBlank(r, parents, brothers + children)) --parents;
                r.twoBlankLines = false;
            }

            // Tested before rules and list marks, so that "---" below a paragraph line makes a
            // heading and not a rule. The line must be in all the open containers: after "> a", a
            // bare "---" is not an underline.
            if (line.indent < kCodeIndent && pivot == Line::text && off < size() && (s_[off] == '=' || s_[off] == '-') &&
                parents == r.containers.size()) {
                if (isSetextUnderline(off, off)) {
                    line.kind = Line::setextUnderline;
                    break;
                }
            }

            // Tested before list marks, so "* * *" is a rule and not three nested lists.
            if (line.indent < kCodeIndent && off < size() && off >= hrKiller && isAnyOf(s_[off], "-_*")) {
                if (isHrLine(off, off, hrKiller)) {
                    line.kind = Line::hr;
                    break;
                }
            }

            if (parents < r.containers.size() && brothers + children == 0) {
                std::size_t tmp = 0;
                if (isContainerMark(line.indent, off, tmp, container) && compatible(r.containers[parents], container)) {
                    pivot = Line::blank;
                    off = tmp;
                    totalIndent += container.contentsIndent - container.markIndent;
                    line.indent = indentation(totalIndent, off, off);
                    totalIndent += line.indent;
                    line.beg = off;
                    widenContents(container, line, off);
                    // The list keeps its place on the stack and takes over the new item's indents,
                    // against which the next lines are measured. Containers nested in the previous
                    // item lie past parents + brothers and are closed later.
                    r.containers[parents].markIndent = container.markIndent;
                    r.containers[parents].contentsIndent = container.contentsIndent;
                    ++brothers;
                    continue;
                }
            }

            // Four columns make code just where no paragraph is open. After paragraph text the
            // pivot is text, and the line falls through to continue it.
            if (line.indent >= kCodeIndent && (pivot == Line::blank || pivot == Line::indentedCode)) {
                line.kind = Line::indentedCode;
                break;
            }

            // off moves past the mark even when one of the two cases below refuses it, but
            // line.beg does not, so a refused mark stays in the content.
            if (line.indent < kCodeIndent && isContainerMark(line.indent, off, off, container)) {
                const bool restOfLineBlank = off >= size() || isNewline(s_[off]);
                if (pivot == Line::text && parents == r.containers.size() && restOfLineBlank && container.ch != '>') {
                    // A list mark followed by a blank line cannot interrupt a paragraph.
                } else if (pivot == Line::text && parents == r.containers.size() &&
                           (container.ch == '.' || container.ch == ')') && container.start != 1) {
                    // An ordered list interrupts a paragraph only when it starts at 1.
                } else {
                    totalIndent += container.contentsIndent - container.markIndent;
                    line.indent = indentation(totalIndent, off, off);
                    totalIndent += line.indent;
                    line.beg = off;
                    line.data = static_cast<unsigned char>(container.ch);
                    widenContents(container, line, off);
                    if (brothers + children == 0) pivot = Line::blank;
                    // Before the first new container is pushed, the ones that the line did not
                    // continue have to go, or the new one would be nested in them.
                    if (children == 0) leaveChildContainers(r, parents + brothers, choices);
                    ++children;
                    r.containers.push_back(container);
                    continue;
                }
            }

            if (pivot == Line::table && parents == r.containers.size()) {
                line.kind = Line::table;
                break;
            }

            if (line.indent < kCodeIndent && off < size() && s_[off] == '#') {
                unsigned level = 0;
                if (isAtxHeading(off, line.beg, off, level)) {
                    line.kind = Line::atxHeading;
                    line.data = level;
                    break;
                }
            }

            if (off < size() && (s_[off] == '`' || s_[off] == '~')) {
                if (isOpeningFence(off, off, r.fenceLength)) {
                    line.kind = Line::fencedCode;
                    line.data = 1;
                    break;
                }
            }

            if (off < size() && s_[off] == '<') {
                r.htmlType = htmlStartCondition(off);
                // A lone tag of type 7 cannot interrupt a paragraph; the line goes on as text.
                if (r.htmlType == 7 && pivot == Line::text) r.htmlType = 0;
                if (r.htmlType > 0) {
                    // A block such as "<!-- a -->" ends on its own first line. Clearing the type
                    // makes the next line be read afresh, while this line still counts as HTML.
                    if (htmlEndCondition(r.htmlType, off, off) == r.htmlType) r.htmlType = 0;
                    line.kind = Line::html;
                    break;
                }
            }

            if (pivot == Line::text && off < size() && isAnyOf(s_[off], "|-:") && parents == r.containers.size()) {
                // The underline has to be the second line of the paragraph, since the single line
                // before it becomes the table's head.
                if (r.block != Block::none && r.blockLines == 1 && isTableUnderline(off, off)) {
                    line.kind = Line::tableUnderline;
                    break;
                }
            }

            line.kind = Line::text;
            // Paragraph text may go on without the marks of its containers: after "> a", the line
            // "b" stays in the quote. Raising parents keeps the clean-up below from closing them.
            if (pivot == Line::text && brothers + children == 0) parents = r.containers.size();

            // A check box counts just on the line that opens the item. Moving line.beg past "[x]"
            // keeps its brackets out of the inline estimate; the task flag adds a cost of its own
            // instead.
            if (brothers + children > 0 && isAnyOf(r.containers.back().ch, "-+*.)")) {
                std::size_t tmp = off;
                while (tmp < size() && tmp < off + 3 && isBlank(s_[tmp])) ++tmp;
                if (tmp + 2 < size() && s_[tmp] == '[' && isAnyOf(s_[tmp + 1], "xX ") && s_[tmp + 2] == ']' &&
                    (tmp + 3 == size() || isBlank(s_[tmp + 3]) || isNewline(s_[tmp + 3]))) {
                    off = tmp + 3;
                    while (isWhitespace(at(off))) ++off;
                    line.beg = off;
                    line.task = true;
                }
            }
            break;
        }

        while (off < size() && !isNewline(s_[off])) ++off;
        line.end = off;
        // A closing run of "#" is taken off when a space stands before it or it is the whole
        // content. "# a ##" ends after "a" once the spaces are trimmed as well, while "# a#" keeps
        // its mark.
        if (line.kind == Line::atxHeading) {
            std::size_t tmp = line.end;
            while (tmp > line.beg && s_[tmp - 1] == ' ') --tmp;
            while (tmp > line.beg && s_[tmp - 1] == '#') --tmp;
            if (tmp == line.beg || s_[tmp - 1] == ' ') line.end = tmp;
        }
        if (line.kind != Line::indentedCode && line.kind != Line::fencedCode) {
            while (line.end > line.beg && s_[line.end - 1] == ' ') --line.end;
        }

        // With children this was already done when the first of them was pushed. It has to come
        // before the records below, which are written after those of the containers being left.
        if (children == 0 && parents + brothers < r.containers.size()) leaveChildContainers(r, parents + brothers, choices);
        if (brothers > 0) {
            // One record ends the previous item and the other begins the new one. The first call
            // also closes the block that was open in the previous item.
            pushRecord(r, MD_BLOCK_LI, choices);
            pushRecord(r, MD_BLOCK_LI, choices);
        }
        if (children > 0) enterChildContainers(r, children, choices);
    }

    // Some of the white space after a list or quote mark belongs to the mark.
    void widenContents(Container& container, LineAnalysis& line, std::size_t off) const {
        // Up to four columns after the mark belong to it: "1. a" gets contents at 2 + 1 = 3. With
        // more, one column belongs to the mark and the rest is kept as indentation, so "-" with
        // five blanks leaves 4 and the item starts with indented code. A mark with nothing after
        // it counts as if one blank followed.
        if (off >= size() || isNewline(s_[off])) {
            ++container.contentsIndent;
        } else if (line.indent <= kCodeIndent) {
            container.contentsIndent += line.indent;
            line.indent = 0;
        } else {
            container.contentsIndent += 1;
            --line.indent;
        }
    }

    // --- md_process_line ------------------------------------------------------------------

    void processLine(Reading& r, LineAnalysis& line, Choices& choices) const {
        // Brings the block up to date with the line that analyzeLine has classified, and sets the
        // pivot against which the next line is read. It relies on the container records being
        // written already, as they close the open block where the line leaves or enters
        // containers.
        switch (line.kind) {
            case Line::blank:
                endCurrentBlock(r, choices);
                r.pivot = Line::blank;
                return;
            case Line::hr:
            // Rules and "#" headings are complete on their own line, so the block is opened and
            // closed at once and the next line finds nothing to continue.
            case Line::atxHeading:
                endCurrentBlock(r, choices);
                startNewBlock(r, line);
                addLine(r, line);
                endCurrentBlock(r, choices);
                r.pivot = Line::blank;
                return;
            case Line::setextUnderline:
                // The open paragraph becomes the heading, and the underline is added as its last
                // line so that endCurrentBlock can take it off again.
                r.block = Block::setextHeading;
                addLine(r, line);
                endCurrentBlock(r, choices);
                if (r.block == Block::none) {
                    r.pivot = Line::blank;
                } else {
                    // Only the underline was left after the definitions: it starts a paragraph.
                    r.pivot = Line::text;
                }
                return;
            case Line::tableUnderline:
                // The open paragraph is turned into the table and not closed, so its one line
                // stays as the head.
                r.block = Block::table;
                r.pivot = Line::table;
                addLine(r, line);
                return;
            default:
                break;
        }
        // A line of the same kind extends the open block; another kind ends it. The test for none
        // below is separate because a line of the same kind may also follow a block that was
        // closed when a container was entered or left.
        if (line.kind != r.pivot) endCurrentBlock(r, choices);
        if (r.block == Block::none) {
            startNewBlock(r, line);
            r.pivot = line.kind;
            // Kept from the opening line, where line.beg is at the fence; later lines of the block
            // do not come here.
            if (line.kind == Line::fencedCode) r.fenceChar = at(line.beg);
        }
        addLine(r, line);
    }

    // --- the estimate ---------------------------------------------------------------------

    // A link reference definition on one line in its simplest form, which md4c takes off the
    // paragraph before its inline pass: "[label]: destination", then at most a quoted title.
    bool isPlainDefinition(const LineAnalysis& line) const {
        // Accepts simple lines such as "[a]: /u" with an optional quoted title, and refuses
        // escapes, brackets in the label and angle brackets or parentheses in the destination. A
        // refusal just means that the line is counted as inline text, so doubt makes the estimate
        // higher and not lower.
        std::size_t off = line.beg;
        if (at(off) != '[') return false;
        bool content = false;
        for (++off; off < line.end && s_[off] != ']'; ++off) {
            const char c = s_[off];
            if (c == '[' || c == '\\' || off - line.beg > 900) return false;
            content = content || (static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F);
        }
        if (!content || at(off) != ']' || at(off + 1) != ':') return false;
        off += 2;
        while (off < line.end && isBlank(s_[off])) ++off;
        const std::size_t destination = off;
        while (off < line.end && static_cast<unsigned char>(s_[off]) > ' ' && s_[off] != 0x7F && !isAnyOf(s_[off], "<()\\\"'"))
            ++off;
        if (off == destination) return false;
        const std::size_t afterDestination = off;
        while (off < line.end && isBlank(s_[off])) ++off;
        // The title needs a blank before it. In "[a]: /u\"t\"" with no blank the destination ends
        // at the quote, off stays short of the line's end and the line is refused.
        if (off > afterDestination && (at(off) == '"' || at(off) == '\'')) {
            const char quote = s_[off];
            for (++off; off < line.end && s_[off] != quote; ++off)
                if (s_[off] == '\\') return false;
            if (at(off) != quote) return false;
            ++off;
            while (off < line.end && isWhitespace(s_[off])) ++off;
        }
        return off == line.end;
    }

    // A permissive autolink candidate at off, as md4c marks one on the line: 1 for an e-mail
    // address, 2 for a URL or WWW one (which scans the marks after it), 0 for none.
    int candidateAt(const LineAnalysis& line, std::size_t off) const {
        // A URL or WWW candidate has to begin the line or follow white space or one of the listed
        // marks. The length checks before each use keep the offsets from going below the line's
        // beginning.
        const auto startsWord = [&](std::size_t word) {
            return word == line.beg || isWhitespace(s_[word - 1]) || isAnyOf(s_[word - 1], "*_~([");
        };
        switch (s_[off]) {
            case '@':
                return line.beg + 1 <= off && isAlnum(s_[off - 1]) && off + 3 < line.end && isAlnum(s_[off + 1]) ? 1 : 0;
            case '.':
                return line.beg + 3 <= off && s_.compare(off - 3, 3, "www") == 0 && startsWord(off - 3) && off + 1 < line.end
                           ? 2
                           : 0;
            case ':':
                for (const std::string_view scheme : {"http", "https", "ftp"}) {
                    if (line.beg + scheme.size() <= off && s_.compare(off - scheme.size(), scheme.size(), scheme) == 0 &&
                        startsWord(off - scheme.size()) && off + 3 < line.end && s_.compare(off + 1, 2, "//") == 0)
                        return 2;
                }
                return 0;
            default:
                return 0;
        }
    }

    void addInlineCost(Reading& r, const LineAnalysis& line) const {
        InlineTally& t = r.tally;
        // Each row's cells are read on their own.
        if (r.block == Block::table) t = InlineTally();
        // Lines that are taken off as definitions add nothing, not even to the line count. One
        // line of another form ends this for the rest of the paragraph, even if lines that look
        // like definitions follow.
        if (r.block == Block::paragraph && t.definitionsOnly && isPlainDefinition(line)) return;
        t.definitionsOnly = false;
        std::size_t marks = 0;
        std::size_t pairs = 0;
        std::size_t addresses = 0;
        std::size_t candidates = 0;
        for (std::size_t i = line.beg; i < line.end; ++i) {
            switch (s_[i]) {
                case '[':
                    ++marks;
                    ++t.opens;
                    break;
                case ']':
                    ++marks;
                    // opens carries over from line to line, so a "[" on one line and its "]" on
                    // the next make a pair counted on the second. A "]" without an open bracket is
                    // just a mark.
                    if (t.opens > 0) {
                        --t.opens;
                        ++pairs;
                    }
                    break;
                case '*': case '_': case '~': case '`': case '<': case '>': case '&': case '!': case '\\': case '|':
                    ++marks;
                    break;
                case '@': case '.': case ':':
                    switch (candidateAt(line, i)) {
                        case 1: ++addresses; break;
                        case 2: ++candidates; break;
                        default: break;
                    }
                    break;
                default:
                    break;
            }
        }
        // md4c keeps two marks for each candidate; each candidate scans the marks after it.
        marks += 2 * (addresses + candidates);
        const auto n = [](std::size_t v) { return static_cast<double>(v); };
        // Two terms grow with what came earlier in the block: a pair pays for the lines before it,
        // and the marks of this line are paid for by each candidate so far. A "[a]" with no other
        // marks on the 1001st line costs 2 * 500 + 2000 + 3 * 1000 = 6000, against 3000 on the
        // first.
        r.cost += n(marks) * kMarkCost + n(pairs) * (kPairCost + kLineWalkCost * n(t.lines)) +
                  n(addresses + candidates) * kCandidateCost +
                  kMarkScanCost * n(t.candidates + candidates) * n(marks);
        if (pairs > 0) r.refers = true;
        ++t.lines;
        t.marks += marks;
        t.candidates += candidates;
    }

    std::string_view s_;
};

// Reads the text line by line in every way md4c may be reading it, and cuts where all ways
// agree that nothing is open.
class Planner {
public:
    Planner(std::string_view text, const MarkdownTuning& tuning) : text_(text), reader_(text), tuning_(tuning) {}

    // The plan is moved out on each return, so a planner can run once.
    MarkdownPlan run() {
        std::vector<Reading> readings(1);
        std::size_t stretchBegin = 0;
        bool lost = false;
        WorkCancelPoll poll;
        for (std::size_t pos = 0; pos < text_.size(); pos = reader_.nextLine(pos)) {
            poll();
            // The stretch ends before the line at pos, when one reading is left and it has nothing
            // open. After lost is set no cut is made, since a reading that was dropped might still
            // have a block open here. The last test keeps an empty stretch from being closed at
            // the start.
            if (!lost && readings.size() == 1 && readings.front().fresh() && pos > stretchBegin) {
                if (!closeStretch(stretchBegin, pos, readings.front(), true)) return std::move(plan_);
                stretchBegin = pos;
                // Just the estimate starts again; the rest of the reading is fresh already.
                readings.front().cost = 0;
                readings.front().mayDefine = false;
                readings.front().refers = false;
            }
            if (!readLine(readings, pos)) lost = true;
            double cost = 0;
            // The dearest reading counts, as it is not known which one is right. When it passes
            // the limit the text is cut at the start of the stretch, because nothing inside the
            // stretch is known to be a place to cut.
            for (const Reading& r : readings) cost = std::max(cost, r.cost);
            if (cost > tuning_.stretchCostLimit) {
                cut(stretchBegin);
                return std::move(plan_);
            }
        }
        // Tells closeStretch whether the last stretch may be followed by other text; it has to be
        // worked out before the readings are merged.
        const bool endsFresh = !lost && readings.size() == 1 && readings.front().fresh();
        for (std::size_t i = 1; i < readings.size(); ++i) readings.front().absorb(readings[i]);
        if (text_.size() > stretchBegin && !closeStretch(stretchBegin, text_.size(), readings.front(), endsFresh))
            return std::move(plan_);
        plan_.markdownEnd = text_.size();
        return std::move(plan_);
    }

private:
    // Reads the line at pos in every reading; false when the readings had to be cut down.
    bool readLine(std::vector<Reading>& readings, std::size_t pos) const {
        // A choice can arise just from an open block that may start with a definition. Without
        // one, a single reading is updated in place, which spares most plain text the copies
        // below.
        const auto decides = [](const Reading& r) { return r.block != Block::none && r.blockMayDefine; };
        if (readings.size() == 1 && !decides(readings.front())) {
            Choices none;
            reader_.read(readings.front(), pos, none);
            return true;
        }
        std::vector<Reading> next;
        for (const Reading& r : readings) {
            // A list of paths still to be tried, starting with the empty one. Each pass reads the
            // same line into a new copy of the reading, so the paths do not affect one another.
            std::vector<std::vector<unsigned>> paths(1);
            while (!paths.empty()) {
                const std::vector<unsigned> path = std::move(paths.back());
                paths.pop_back();
                Reading copy = r;
                Choices choices(path);
                reader_.read(copy, pos, choices);
                const std::vector<unsigned>& fresh = choices.freshChoices();
                // The pass just made took option 0 for each new choice, so the others are queued
                // with zeros for the choices in between. Option counts {2, 3} on an empty path
                // queue {1}, {0, 1} and {0, 2}; together with the pass itself each combination is
                // reached once.
                for (std::size_t i = 0; i < fresh.size(); ++i) {
                    for (unsigned option = 1; option < fresh[i]; ++option) {
                        std::vector<unsigned> other = path;
                        other.resize(path.size() + i, 0);
                        other.push_back(option);
                        paths.push_back(std::move(other));
                    }
                }
                add(next, std::move(copy));
            }
        }
        readings = std::move(next);
        if (readings.size() <= kMaxReadings) return true;
        readings.resize(kMaxReadings);
        return false;
    }

    // Merges r into a known reading that would go on alike, keeping the larger estimate. Without
    // this the set could grow with each paragraph that may start with a definition.
    static void add(std::vector<Reading>& readings, Reading&& r) {
        for (Reading& known : readings) {
            if (known.sameReading(r)) {
                known.absorb(r);
                return;
            }
        }
        readings.push_back(std::move(r));
    }

    // Ends the stretch [begin, end); false when it made the text past a bound.
    bool closeStretch(std::size_t begin, std::size_t end, const Reading& r, bool endsFresh) {
        if (r.mayDefine) {
            // Tested before anything is recorded, so a stretch that fails leaves no trace in the
            // pieces or the definitions and falls into the plain text.
            if (plan_.definitionsCost + r.cost > tuning_.definitionsCostLimit) {
                cut(begin);
                return false;
            }
            plan_.definitionsCost += r.cost;
            if (endsFresh) {
                appendAligned(plan_.definitions, text_.substr(begin, end - begin), begin);
            } else {
                // Gathering this stretch would let its open block run on into the piece rendered
                // after it, so just its offset is kept.
                plan_.lastDefinitionsBegin = begin;
            }
        }
        // Stretches are packed until the next would pass pieceCost. With a limit of 20 and a piece
        // at 15, a stretch of 8 starts a new piece; a stretch of 30 gets one of its own, since
        // stretches are not split.
        if (plan_.pieces.empty() || plan_.pieces.back().cost + r.cost > tuning_.pieceCost)
            plan_.pieces.push_back(MarkdownPiece{begin, 0, false});
        plan_.pieces.back().cost += r.cost;
        plan_.pieces.back().refers = plan_.pieces.back().refers || r.refers;
        return true;
    }

    // The pieces closed so far stay in the plan and end at begin, which has to be the start of the
    // open stretch.
    void cut(std::size_t begin) {
        plan_.markdownEnd = begin;
        plan_.warning = costlyMarkdownWarning;
    }

    std::string_view text_;
    LineReader reader_;
    // A reference, so the tuning has to outlive the planner. planMarkdown uses the planner within
    // one expression, which keeps its argument alive long enough.
    const MarkdownTuning& tuning_;
    MarkdownPlan plan_;
};

}  // namespace

void appendAligned(std::string& out, std::string_view stretch, std::size_t offset) {
    // Pads with line breaks until the stretch starts at its old offset modulo 256. For offset 300
    // and size 10, 290 & 0xFF = 34 breaks bring the size to 44, and 300 is 44 modulo 256. When out
    // is already longer than offset the subtraction wraps, and the mask still gives the right
    // count.
    out.append((offset - out.size()) & 0xFF, '\n');
    out.append(stretch);
}

MarkdownPlan planMarkdown(std::string_view text, const MarkdownTuning& tuning) { return Planner(text, tuning).run(); }

}  // namespace qb::extract::detail
