#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/markdown/markdown_line_checks.h"

// md4c 0.4.8's reading of Markdown line by line (md_analyze_line, md_process_line and the block
// records they keep), followed step by step in its order with the GitHub dialect's flags. A
// Reading keeps only what decides how later lines are read, so it tells where md4c reads on as
// at the start of a text; beside it, it estimates what rendering the lines read so far costs.
namespace qb::extract::detail::markdown {

// What md4c takes a line for, and the block it builds.
enum class Line : std::uint8_t { blank, hr, atxHeading, setextUnderline, text, fencedCode, indentedCode, html, tableUnderline, table };
enum class Block : std::uint8_t { none, rule, heading, setextHeading, code, paragraph, html, table };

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
    std::vector<Container> containers;
    Line pivot = Line::blank;        // the kind of the line the current block started with
    char fenceChar = 0;              // that line's first character when it opened fenced code
    unsigned fenceLength = 0;
    int htmlType = 0;
    Block block = Block::none;       // the block being built
    unsigned blockLines = 0;
    bool blockMayDefine = false;     // it starts with what may be a link reference definition
    bool twoBlankLines = false;
    // The low byte of the last 8 bytes of md4c's block records, which it reads as a block type
    // when a list item may have begun with two blank lines; and what it was before the current
    // block and before its last line.
    std::uint8_t lastRecord = 0;
    std::uint8_t recordBeforeBlock = 0;
    std::uint8_t previousLineRecord = 0;

    // The estimate of the stretch so far; no part of the reading.
    double cost = 0;
    bool mayDefine = false;
    bool refers = false;
    std::size_t blocks = 0;  // blocks and containers opened
    unsigned tableColumns = 0;  // of the table being built: the cells md4c writes in each row
    InlineTally tally;

    bool fresh() const { return containers.empty() && pivot == Line::blank && block == Block::none && htmlType == 0; }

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
        blocks = std::max(blocks, o.blocks);
        tableColumns = std::max(tableColumns, o.tableColumns);
        tally.absorb(o.tally);
    }
};

// Where md4c's outcome depends on what this reading does not follow (whether a paragraph's
// first lines are link reference definitions), every outcome is followed: a line is read once
// per path of choices.
class Choices {
public:
    explicit Choices(std::vector<unsigned> path = {}) : path_(std::move(path)) {}

    unsigned next(unsigned options) {
        if (taken_ < path_.size()) return path_[taken_++];
        ++taken_;
        fresh_.push_back(options);
        return 0;
    }
    // The option counts of the choices past the given path, each taken as 0.
    const std::vector<unsigned>& freshChoices() const { return fresh_; }

private:
    std::vector<unsigned> path_;
    std::size_t taken_ = 0;
    std::vector<unsigned> fresh_;
};

class LineReader : private LineChecks {
public:
    explicit LineReader(std::string_view text) : LineChecks(text) {}

    using LineChecks::size;

    // The start of the line after the one at beg.
    std::size_t nextLine(std::size_t beg) const;

    // Reads the line at beg into r and adds its estimate.
    void read(Reading& r, std::size_t beg, Choices& choices) const;

private:
    // A paragraph may start with a link reference definition: "[" and a label closed by "]:".
    bool mayDefine(std::size_t beg) const;

    // md4c's block records: the current block ends (with the choices on link reference
    // definitions), a block starts, a line is added, a container record is pushed.
    void endCurrentBlock(Reading& r, Choices& choices) const;
    void startNewBlock(Reading& r, const LineAnalysis& line) const;
    void addLine(Reading& r, const LineAnalysis& line) const;
    void pushRecord(Reading& r, std::uint8_t type, Choices& choices) const;
    void enterChildContainers(Reading& r, std::size_t children, Choices& choices) const;
    void leaveChildContainers(Reading& r, std::size_t keep, Choices& choices) const;

    // md4c may read its last block record as a list item: when a list item began with two
    // blank lines, its next line ends the list.
    static bool itemMayHaveBegunBlank(const Reading& r, std::size_t parents, std::size_t siblings);

    // md_analyze_line.
    void analyzeLine(Reading& r, std::size_t beg, LineAnalysis& line, Choices& choices) const;

    // Some of the white space after a list or quote mark belongs to the mark.
    void widenContents(Container& container, LineAnalysis& line, std::size_t off) const;

    // md_process_line.
    void processLine(Reading& r, LineAnalysis& line, Choices& choices) const;

    // A link reference definition on one line in its simplest form, which md4c takes off the
    // paragraph before its inline pass: "[label]: destination", then at most a quoted title.
    bool isPlainDefinition(const LineAnalysis& line) const;

    // A permissive autolink candidate at off, as md4c marks one on the line: 1 for an e-mail
    // address, 2 for a URL or WWW one (which scans the marks after it), 0 for none.
    int candidateAt(const LineAnalysis& line, std::size_t off) const;

    // Adds what md4c's inline pass over the line's content costs within its block.
    void addInlineCost(Reading& r, const LineAnalysis& line) const;
};

}  // namespace qb::extract::detail::markdown
