/*
 * Walks a text once, line by line, and plans where it can be split so that each part renders as it
 * would inside the whole. The planner keeps a set of readings, one for each state the renderer's
 * line parser may be in, and closes a stretch when a single fresh reading is left. Closed
 * stretches are packed into pieces by estimated cost, and those that may define link references
 * are gathered as well. A stretch that passes a bound ends the walk, and markdownEnd then marks
 * where the plain text begins.
 */
#include "extract/markdown/markdown_sections.h"

#include <algorithm>
#include <utility>

#include "core/work_cancel.h"
#include "extract/markdown/markdown_line_reader.h"

namespace qb::extract::detail {

const char* const costlyMarkdownWarning =
    "The Markdown holds a part that would take too long to convert; the text from that part on is kept as plain text.";
// The number in this sentence is fixed wording, while the bound applied is tuning.maxBlocks, so a
// change to one has to be made in the other.
const char* const manyBlocksWarning =
    "The Markdown has more than 400000 blocks; the text from the part that passes that number on is kept as plain text.";

namespace {

using markdown::Block;
using markdown::Choices;
using markdown::LineReader;
using markdown::Reading;

// Reads the text line by line in every way md4c may be reading it, and cuts where all ways
// agree that nothing is open.
class Planner {
public:
    Planner(std::string_view text, const MarkdownTuning& tuning) : text_(text), reader_(text), tuning_(tuning) {}

    MarkdownPlan run() {
        std::vector<Reading> readings(1);
        std::size_t stretchBegin = 0;
        bool lost = false;
        WorkCancelPoll poll;
        for (std::size_t pos = 0; pos < text_.size(); pos = reader_.nextLine(pos)) {
            poll();
            // The cut falls before the line at pos. The test on stretchBegin keeps the first line
            // from closing an empty stretch, and once readings were dropped no cut is made, since
            // a dropped one might still have a block open.
            if (!lost && readings.size() == 1 && readings.front().fresh() && pos > stretchBegin) {
                if (!closeStretch(stretchBegin, pos, readings.front())) return std::move(plan_);
                stretchBegin = pos;
                readings.front().cost = 0;
                readings.front().mayDefine = false;
                readings.front().refers = false;
                readings.front().blocks = 0;
            }
            if (!readLine(readings, pos)) lost = true;
            double cost = 0;
            std::size_t blocks = 0;
            for (const Reading& r : readings) {
                cost = std::max(cost, r.cost);
                blocks = std::max(blocks, r.blocks);
            }
            if (cost > tuning_.stretchCostLimit) {
                cut(stretchBegin, costlyMarkdownWarning);
                return std::move(plan_);
            }
            // blocks_ covers the closed stretches and blocks the open one. With a bound of 10, 8
            // closed and 3 open blocks cut the text at the start of the open stretch.
            if (blocks_ + blocks > tuning_.maxBlocks) {
                cut(stretchBegin, manyBlocksWarning);
                return std::move(plan_);
            }
        }
        for (std::size_t i = 1; i < readings.size(); ++i) readings.front().absorb(readings[i]);
        if (text_.size() > stretchBegin && !closeStretch(stretchBegin, text_.size(), readings.front()))
            return std::move(plan_);
        plan_.markdownEnd = text_.size();
        return std::move(plan_);
    }

private:
    // Reads the line at pos in every reading; false when the readings had to be cut down.
    bool readLine(std::vector<Reading>& readings, std::size_t pos) const {
        const auto decides = [](const Reading& r) { return r.block != Block::none && r.blockMayDefine; };
        if (readings.size() == 1 && !decides(readings.front())) {
            Choices none;
            reader_.read(readings.front(), pos, none);
            return true;
        }
        std::vector<Reading> next;
        for (const Reading& r : readings) {
            std::vector<std::vector<unsigned>> paths(1);
            while (!paths.empty()) {
                const std::vector<unsigned> path = std::move(paths.back());
                paths.pop_back();
                Reading copy = r;
                Choices choices(path);
                reader_.read(copy, pos, choices);
                const std::vector<unsigned>& fresh = choices.freshChoices();
                // Option 0 was just taken for each new choice, so the others are queued. From an
                // empty path, option counts {2, 3} queue {1}, {0, 1} and {0, 2}.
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
        if (readings.size() <= tuning_.maxReadings) return true;
        // What the readings left out would have found is not known: the rest may define link
        // references and use them.
        readings.resize(std::max<std::size_t>(tuning_.maxReadings, 1));
        for (Reading& r : readings) {
            r.mayDefine = true;
            r.refers = true;
        }
        return false;
    }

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
    bool closeStretch(std::size_t begin, std::size_t end, const Reading& r) {
        if (r.mayDefine) {
            if (plan_.definitionsCost + r.cost > tuning_.definitionsCostLimit) {
                cut(begin, costlyMarkdownWarning);
                return false;
            }
            plan_.definitionsCost += r.cost;
            // The last stretch may end inside a block, or without a line break: nothing can
            // follow it.
            if (end < text_.size()) {
                appendAligned(plan_.definitions, text_.substr(begin, end - begin), begin);
            } else {
                plan_.lastDefinitionsBegin = begin;
            }
        }
        // A stretch is not split, so one dearer than pieceCost gets a piece of its own.
        if (plan_.pieces.empty() || plan_.pieces.back().cost + r.cost > tuning_.pieceCost)
            plan_.pieces.push_back(MarkdownPiece{begin, 0, false});
        plan_.pieces.back().cost += r.cost;
        plan_.pieces.back().refers = plan_.pieces.back().refers || r.refers;
        blocks_ += r.blocks;
        return true;
    }

    void cut(std::size_t begin, const char* warning) {
        plan_.markdownEnd = begin;
        plan_.warning = warning;
    }

    std::string_view text_;
    LineReader reader_;
    const MarkdownTuning& tuning_;
    MarkdownPlan plan_;
    std::size_t blocks_ = 0;  // in the stretches closed so far
};

}  // namespace

void appendAligned(std::string& out, std::string_view stretch, std::size_t offset) {
    // The unsigned subtraction may wrap, and the mask still gives the right padding: for offset 5
    // and size 10 it adds 251 line breaks, and 261 is 5 modulo 256.
    out.append((offset - out.size()) & 0xFF, '\n');
    out.append(stretch);
}

MarkdownPlan planMarkdown(std::string_view text, const MarkdownTuning& tuning) { return Planner(text, tuning).run(); }

}  // namespace qb::extract::detail
