/*
 * Follows md4c's parse of a Markdown text one line at a time and estimates what rendering those
 * lines costs. For each line, read has analyzeLine match the open containers, settle the line's
 * kind and open or close containers; processLine then ends, starts or extends the current block.
 * The reader holds just the text, so what carries over between lines lives in the caller's
 * Reading: containers, pivot, current block and record bytes. Lines must therefore be read in
 * order, each beginning where nextLine left off. Where a block's end depends on link reference
 * definitions, Choices picks the outcome, so a line can be read again from a copy of the Reading
 * along another path.
 */
#include "extract/markdown/markdown_line_reader.h"

#include <md4c.h>

#include <algorithm>

namespace qb::extract::detail::markdown {

namespace {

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
constexpr double kCellCost = 150;         // one table cell, written or padded

}  // namespace

std::size_t LineReader::nextLine(std::size_t beg) const {
    std::size_t off = beg;
    while (off < s_.size() && !isNewline(s_[off])) ++off;
    // A "\r\n" pair ends one line, not two. Past the end at gives NUL, so a last line without a
    // newline yields size().
    if (at(off) == '\r') ++off;
    if (at(off) == '\n') ++off;
    return off;
}

void LineReader::read(Reading& r, std::size_t beg, Choices& choices) const {
    // Taken before analyzeLine, which pushes and pops containers: the charge is for those that had
    // to be matched. A line of 50 bytes inside two containers costs 1000 + 20 + 200 = 1220 before
    // its inline content.
    const std::size_t depth = r.containers.size();
    LineAnalysis line;
    analyzeLine(r, beg, line, choices);
    processLine(r, line, choices);
    r.cost += kLineCost + kContainerCost * static_cast<double>(depth) + kByteCost * static_cast<double>(line.end - beg) +
              (line.task ? kTaskCost : 0);
}

// Answers false only when the scan rules a definition out: "[a] b" and "[a[b]:" fail, "[a]: b"
// passes. The scan runs over line ends, and a label still open after 64 KiB or at the end of the
// text counts as possible, so both outcomes get followed.
bool LineReader::mayDefine(std::size_t beg) const {
    if (at(beg) != '[') return false;
    constexpr std::size_t kReach = 1 << 16;
    const std::size_t last = std::min(size(), beg + kReach);
    for (std::size_t off = beg + 1; off < last; ++off) {
        const char c = s_[off];
        // The escaped character is skipped with its backslash, so in "[a\]b]:" the label closes at
        // the second "]".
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

// md4c's block records.
void LineReader::endCurrentBlock(Reading& r, Choices& choices) const {
    if (r.block == Block::none) return;
    if ((r.block == Block::paragraph || r.block == Block::setextHeading) && r.blockMayDefine) {
        // How many of the first lines are link reference definitions: none or some, all,
        // or (for a setext heading) all but the underline.
        const unsigned outcome = choices.next(r.block == Block::paragraph ? 2 : 3);
        // The whole block turned out to be definitions and leaves no records, so the last record
        // is again the one from before it.
        if (outcome == 1) {
            r.lastRecord = r.recordBeforeBlock;
            r.block = Block::none;
            return;
        }
        // The underline alone stays as an open paragraph of one line. Clearing blockMayDefine
        // keeps the next end of the block from asking for a choice again, and the caller must look
        // at r.block to see that it is still open.
        if (outcome == 2) {
            r.block = Block::paragraph;
            r.blockLines = 1;
            r.blockMayDefine = false;
            return;
        }
    }
    // The underline is no content of the heading, so its record is dropped by going back to the
    // byte that addLine saved just before adding it.
    if (r.block == Block::setextHeading) {
        if (r.blockLines > 1) {
            r.lastRecord = r.previousLineRecord;
        } else {
            r.block = Block::paragraph;
            return;
        }
    }
    r.block = Block::none;
}

void LineReader::startNewBlock(Reading& r, const LineAnalysis& line) const {
    switch (line.kind) {
        case Line::hr: r.block = Block::rule; break;
        case Line::atxHeading: r.block = Block::heading; break;
        case Line::fencedCode:
        case Line::indentedCode: r.block = Block::code; break;
        case Line::html: r.block = Block::html; break;
        default: r.block = Block::paragraph; break;
    }
    // Must be saved before addLine overwrites lastRecord, since endCurrentBlock puts it back when
    // the block vanishes.
    r.recordBeforeBlock = r.lastRecord;
    ++r.blocks;
    r.blockLines = 0;
    r.blockMayDefine = false;
    r.tally = InlineTally();
}

void LineReader::addLine(Reading& r, const LineAnalysis& line) const {
    // md4c's verbatim lines are stored as beg, end and indent, other lines as beg and end, so the
    // last 8 bytes begin with end for code and HTML and with beg for the rest. A text line at
    // offset 260 leaves the byte 4.
    if (r.block == Block::code || r.block == Block::html) {
        r.lastRecord = static_cast<std::uint8_t>(line.end & 0xFF);
    } else {
        r.previousLineRecord = r.lastRecord;
        r.lastRecord = static_cast<std::uint8_t>(line.beg & 0xFF);
        // Definitions can stand only at the start of a paragraph, so the first line alone is
        // tested. blockMayDefine lasts as long as the block, while mayDefine stays set for the
        // whole estimate.
        if (r.blockLines == 0 && r.block == Block::paragraph && mayDefine(line.beg)) {
            r.blockMayDefine = true;
            r.mayDefine = true;
        }
        if (r.block != Block::rule) addInlineCost(r, line);
    }
    if (r.block == Block::table) {
        // md4c writes each row, the head row with the underline, with a cell for every column
        // however few the line holds; the head also opens the head and body groups.
        r.blocks += 1 + r.tableColumns + (line.kind == Line::tableUnderline ? 2 : 0);
        // With three columns a row costs 450 however short it is; the underline adds 6 to blocks
        // (a row, three cells, two groups) and each later row adds 4.
        r.cost += kCellCost * r.tableColumns;
    }
    ++r.blockLines;
}

// The block has to end first, because endCurrentBlock may set lastRecord back; the container's
// type must be what remains.
void LineReader::pushRecord(Reading& r, std::uint8_t type, Choices& choices) const {
    endCurrentBlock(r, choices);
    r.lastRecord = type;
}

// The new containers are already the last entries of r.containers, so this walks them from the
// outermost in. A list item writes two records, the list and then the item, and ends on
// MD_BLOCK_LI, the byte itemMayHaveBegunBlank looks for.
void LineReader::enterChildContainers(Reading& r, std::size_t children, Choices& choices) const {
    for (std::size_t i = r.containers.size() - children; i < r.containers.size(); ++i) {
        const char ch = r.containers[i].ch;
        ++r.blocks;
        if (ch == '>') {
            pushRecord(r, MD_BLOCK_QUOTE, choices);
        } else {
            endCurrentBlock(r, choices);
            pushRecord(r, ch == '.' || ch == ')' ? MD_BLOCK_OL : MD_BLOCK_UL, choices);
            pushRecord(r, MD_BLOCK_LI, choices);
        }
    }
}

// Closes from the innermost out, with the item before its list, so the byte left behind is the
// list's type and not MD_BLOCK_LI.
void LineReader::leaveChildContainers(Reading& r, std::size_t keep, Choices& choices) const {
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
bool LineReader::itemMayHaveBegunBlank(const Reading& r, std::size_t parents, std::size_t siblings) {
    // The byte equals MD_BLOCK_LI right after an item's mark, but also when the last line's offset
    // happens to end in that byte, as 260 does. Both must count alike to follow md4c, which is why
    // sameReading compares lastRecord inside containers.
    return parents > 0 && r.containers[parents - 1].ch != '>' && siblings == 0 && r.block == Block::none &&
           r.lastRecord == MD_BLOCK_LI;
}

// md_analyze_line.
void LineReader::analyzeLine(Reading& r, std::size_t beg, LineAnalysis& line, Choices& choices) const {
    // totalIndent is the column reached so far, needed for tab stops. parents counts the open
    // containers this line continues, brothers is 1 when it starts the next item of an open list,
    // and children counts the containers it opens itself.
    unsigned totalIndent = 0;
    std::size_t parents = 0;
    std::size_t brothers = 0;
    std::size_t children = 0;
    Container container;
    std::size_t off = beg;
    std::size_t hrKiller = 0;
    Line pivot = r.pivot;

    line.indent = indentation(totalIndent, off, off);
    totalIndent += line.indent;
    line.beg = off;

    while (parents < r.containers.size()) {
        const Container& c = r.containers[parents];
        if (c.ch == '>' && line.indent < kCodeIndent && at(off) == '>' && off < size()) {
            ++off;
            ++totalIndent;
            line.indent = indentation(totalIndent, off, off);
            totalIndent += line.indent;
            // One column of blank after ">" belongs to the mark: with five spaces after it, four
            // remain and the line can be indented code.
            if (line.indent > 0) --line.indent;
            line.beg = off;
        } else if (c.ch != '>' && line.indent >= c.contentsIndent) {
            // The blanks are already behind off, so only the count shrinks. With contents at
            // column 2, a line indented by 6 keeps 4.
            line.indent -= c.contentsIndent;
        } else {
            break;
        }
        ++parents;
    }

    // A blank line continues open list items however little it is indented, but it does not
    // continue a quote whose ">" is absent, so the matching stops there.
    if (off >= size() || isNewline(s_[off])) {
        while (parents < r.containers.size() && r.containers[parents].ch != '>') ++parents;
    }

    // Each pass either settles the kind and breaks, or takes one more container mark off the line
    // and goes round again with off further on. The order of the checks decides which reading
    // wins.
    while (true) {
        if (pivot == Line::fencedCode) {
            line.beg = off;
            // A closing fence is reported as a blank line, so processLine ends the code block
            // without adding a line to it.
            if (line.indent < kCodeIndent && isClosingFence(r.fenceChar, r.fenceLength, off, off)) {
                line.kind = Line::blank;
                break;
            }
            // When a container is not continued, the fenced code ends with it and the line goes
            // through the checks below like any other.
            if (parents == r.containers.size()) {
                line.kind = Line::fencedCode;
                break;
            }
        }

        if (pivot == Line::html && r.htmlType > 0) {
            if (parents < r.containers.size()) {
                r.htmlType = 0;
            } else {
                const int type = htmlEndCondition(r.htmlType, off, off);
                if (type > 0) {
                    r.htmlType = 0;
                    // Types 6 and 7 end at a blank line, which is not part of the block. The other
                    // types end on a line that still belongs to it, so that one is kept as HTML
                    // and only the next is read afresh.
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
            // A blank line inside indented code stays in the block, as more code may follow.
            if (pivot == Line::indentedCode && parents == r.containers.size()) {
                line.kind = Line::indentedCode;
            } else {
                line.kind = Line::blank;
                if (itemMayHaveBegunBlank(r, parents, brothers + children)) r.twoBlankLines = true;
            }
            break;
        }
        // First line with content after the blank ones. Giving up the innermost parent makes its
        // list count as not continued, so it is closed below unless this line starts another item
        // of it.
        if (r.twoBlankLines) {
            if (itemMayHaveBegunBlank(r, parents, brothers + children)) --parents;
            r.twoBlankLines = false;
        }

        // Tested before the rule: "---" right after a paragraph line is a heading's underline,
        // while after a blank line, or outside the paragraph's container, it is a rule.
        if (line.indent < kCodeIndent && pivot == Line::text && off < size() && (s_[off] == '=' || s_[off] == '-') &&
            parents == r.containers.size()) {
            if (isSetextUnderline(off, off)) {
                line.kind = Line::setextUnderline;
                break;
            }
        }

        // Tested before container marks, since "* * *" also begins like a bullet. hrKiller is how
        // far a failed attempt got; later passes skip the test up to there, so a long "- - - - x"
        // is not scanned again after every mark.
        if (line.indent < kCodeIndent && off < size() && off >= hrKiller && isAnyOf(s_[off], "-_*")) {
            if (isHrLine(off, off, hrKiller)) {
                line.kind = Line::hr;
                break;
            }
        }

        if (parents < r.containers.size() && brothers + children == 0) {
            std::size_t tmp = 0;
            if (isContainerMark(line.indent, off, tmp, container) && compatible(r.containers[parents], container)) {
                // What follows the mark starts afresh and cannot continue the previous item's
                // paragraph. The open container is kept and takes over the new item's indents, so
                // nothing is popped or pushed for a brother.
                pivot = Line::blank;
                off = tmp;
                totalIndent += container.contentsIndent - container.markIndent;
                line.indent = indentation(totalIndent, off, off);
                totalIndent += line.indent;
                line.beg = off;
                widenContents(container, line, off);
                r.containers[parents].markIndent = container.markIndent;
                r.containers[parents].contentsIndent = container.contentsIndent;
                ++brothers;
                continue;
            }
        }

        // Indented code cannot interrupt a paragraph: after text, a line indented by 4 or more
        // goes on to be read as text.
        if (line.indent >= kCodeIndent && (pivot == Line::blank || pivot == Line::indentedCode)) {
            line.kind = Line::indentedCode;
            break;
        }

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
                // Containers that the line does not continue must go before the first push, or the
                // new one would land on top of them. enterChildContainers also relies on the
                // children being the last entries.
                if (children == 0) leaveChildContainers(r, parents + brothers, choices);
                ++children;
                r.containers.push_back(container);
                continue;
            }
        }

        // Comes after rules and container marks but before headings, fences and HTML, so a line
        // starting with "#" right below a table is one more row.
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
            // May set fenceLength even when the line opens no fence; the value counts only while
            // pivot is fencedCode.
            if (isOpeningFence(off, off, r.fenceLength)) {
                line.kind = Line::fencedCode;
                line.data = 1;
                break;
            }
        }

        if (off < size() && s_[off] == '<') {
            r.htmlType = htmlStartCondition(off);
            // Type 7, a lone complete tag, cannot interrupt a paragraph.
            if (r.htmlType == 7 && pivot == Line::text) r.htmlType = 0;
            if (r.htmlType > 0) {
                // The block can meet its end on the line that starts it; clearing the type lets
                // the next line be read afresh.
                if (htmlEndCondition(r.htmlType, off, off) == r.htmlType) r.htmlType = 0;
                line.kind = Line::html;
                break;
            }
        }

        if (pivot == Line::text && off < size() && isAnyOf(s_[off], "|-:") && parents == r.containers.size()) {
            unsigned columns = 0;
            // The head must be the paragraph's only line so far. The column count travels to
            // processLine in line.data.
            if (r.block != Block::none && r.blockLines == 1 && isTableUnderline(off, off, columns)) {
                line.kind = Line::tableUnderline;
                line.data = columns;
                break;
            }
        }

        line.kind = Line::text;
        // A paragraph goes on even when the line leaves out its containers' marks: after "> a", a
        // plain "b" still belongs to the quote. Counting every container as matched keeps them
        // from being closed below.
        if (pivot == Line::text && brothers + children == 0) parents = r.containers.size();

        // Only a line that opened the item itself can hold its check box. For "- [x] done" the
        // text then begins at "done".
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
    // Closing "#" characters go only when a space stands before them or nothing else is left: "# a
    // ##" keeps "a", "# a#" keeps "a#".
    if (line.kind == Line::atxHeading) {
        std::size_t tmp = line.end;
        while (tmp > line.beg && s_[tmp - 1] == ' ') --tmp;
        while (tmp > line.beg && s_[tmp - 1] == '#') --tmp;
        if (tmp == line.beg || s_[tmp - 1] == ' ') line.end = tmp;
    }
    if (line.kind != Line::indentedCode && line.kind != Line::fencedCode) {
        while (line.end > line.beg && s_[line.end - 1] == ' ') --line.end;
    }

    // With children, the containers that ended were already closed before the first push.
    if (children == 0 && parents + brothers < r.containers.size()) leaveChildContainers(r, parents + brothers, choices);
    // One record closes the previous item and one opens the new one, but only one block is
    // counted.
    if (brothers > 0) {
        ++r.blocks;
        pushRecord(r, MD_BLOCK_LI, choices);
        pushRecord(r, MD_BLOCK_LI, choices);
    }
    if (children > 0) enterChildContainers(r, children, choices);
}

// Some of the white space after a list or quote mark belongs to the mark.
void LineReader::widenContents(Container& container, LineAnalysis& line, std::size_t off) const {
    // The columns added here are what later lines must be indented by to stay in the item. Three
    // blanks before the text all go to the mark; with five only one does, and the other four make
    // indented code. With nothing after the mark, one column is added.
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

// md_process_line.
void LineReader::processLine(Reading& r, LineAnalysis& line, Choices& choices) const {
    switch (line.kind) {
        case Line::blank:
            endCurrentBlock(r, choices);
            r.pivot = Line::blank;
            return;
        case Line::hr:
        case Line::atxHeading:
            endCurrentBlock(r, choices);
            startNewBlock(r, line);
            addLine(r, line);
            endCurrentBlock(r, choices);
            r.pivot = Line::blank;
            return;
        case Line::setextUnderline:
            // Retagged before the block ends, so that endCurrentBlock offers the three outcomes of
            // a heading instead of a paragraph's two.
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
            // The paragraph's line is the table's head now, read inline rather than taken off
            // as a link reference definition: what it holds in brackets may refer to one.
            if (r.blockMayDefine) r.refers = true;
            // As a table the block no longer gets a choice on definitions when it ends.
            r.block = Block::table;
            r.pivot = Line::table;
            r.tableColumns = line.data;
            addLine(r, line);
            return;
        default:
            break;
    }
    // A container opened or closed on this line has already ended the block through pushRecord, so
    // even a line of the same kind starts a new one then.
    if (line.kind != r.pivot) endCurrentBlock(r, choices);
    if (r.block == Block::none) {
        startNewBlock(r, line);
        r.pivot = line.kind;
        if (line.kind == Line::fencedCode) r.fenceChar = at(line.beg);
    }
    addLine(r, line);
}

// The estimate.
// A link reference definition on one line in its simplest form, which md4c takes off the
// paragraph before its inline pass: "[label]: destination", then at most a quoted title.
bool LineReader::isPlainDefinition(const LineAnalysis& line) const {
    std::size_t off = line.beg;
    if (at(off) != '[') return false;
    bool content = false;
    for (++off; off < line.end && s_[off] != ']'; ++off) {
        const char c = s_[off];
        if (c == '[' || c == '\\' || off - line.beg > 900) return false;
        // The label needs a visible ASCII character; one made only of other characters is not
        // taken as plain. A false answer merely leaves the line charged as inline text.
        content = content || (static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F);
    }
    if (!content || at(off) != ']' || at(off + 1) != ':') return false;
    off += 2;
    while (off < line.end && isBlank(s_[off])) ++off;
    const std::size_t destination = off;
    while (off < line.end && static_cast<unsigned char>(s_[off]) > ' ' && s_[off] != 0x7F && !isAnyOf(s_[off], "<()\\\"'"))
        ++off;
    if (off == destination) return false;
    // Nothing may follow the destination or the title on the line, not even a tab: md4c takes
    // only spaces off the end of a line.
    if (off == line.end) return true;
    const std::size_t afterDestination = off;
    while (off < line.end && isWhitespace(s_[off])) ++off;
    if (off == afterDestination || (at(off) != '"' && at(off) != '\'')) return false;
    const char quote = s_[off];
    for (++off; off < line.end && s_[off] != quote; ++off)
        if (s_[off] == '\\') return false;
    // The title must close exactly at the line's end: [a]: /u "t" passes, [a]: /u "t" x does not.
    return at(off) == quote && off + 1 == line.end;
}

// A permissive autolink candidate at off, as md4c marks one on the line: 1 for an e-mail
// address, 2 for a URL or WWW one (which scans the marks after it), 0 for none.
int LineReader::candidateAt(const LineAnalysis& line, std::size_t off) const {
    // The test against line.beg comes first, so the character before the line is not looked at.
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
                // The length test guards the unsigned subtraction. For "https:" the scheme "http"
                // fails, as the four characters before the colon are "ttps", and the next one
                // matches.
                if (line.beg + scheme.size() <= off && s_.compare(off - scheme.size(), scheme.size(), scheme) == 0 &&
                    startsWord(off - scheme.size()) && off + 3 < line.end && s_.compare(off + 1, 2, "//") == 0)
                    return 2;
            }
            return 0;
        default:
            return 0;
    }
}

void LineReader::addInlineCost(Reading& r, const LineAnalysis& line) const {
    InlineTally& t = r.tally;
    // Each row's cells are read on their own.
    if (r.block == Block::table) t = InlineTally();
    // Leading definitions cost nothing here. The first other line clears definitionsOnly for the
    // rest of the block, since no definition can follow it there.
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
                // opens carries over from earlier lines of the block, so a "]" can close a "["
                // from a line above.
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
    // On a paragraph's second line, "[a](b)" costs 2 * 500 + 2000 + 3 * 1 = 3003. The last term
    // sets all candidates of the block so far against this line's marks, so many links in one long
    // paragraph grow the cost faster than its length.
    r.cost += n(marks) * kMarkCost + n(pairs) * (kPairCost + kLineWalkCost * n(t.lines)) +
              n(addresses + candidates) * kCandidateCost +
              kMarkScanCost * n(t.candidates + candidates) * n(marks);
    if (pairs > 0) r.refers = true;
    // Raised after the cost is added, so that t.lines there counts only the earlier lines.
    ++t.lines;
    t.marks += marks;
    t.candidates += candidates;
}

}  // namespace qb::extract::detail::markdown
