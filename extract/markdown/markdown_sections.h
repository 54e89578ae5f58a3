#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "extract/document/attribute_limit.h"

// Where a Markdown text can be cut into pieces that md4c renders one at a time exactly as it
// renders them inside the whole text, and what each piece is estimated to cost. md4c reads the
// whole text before it renders anything, so one call cannot be stopped; between the pieces the
// work can. A cut falls only where md4c's reading of the lines is as at the start of a text (no
// block or container open). Link reference definitions hold for the whole text: the stretches
// that may hold one are gathered, so that each piece that may use them is rendered after them.
namespace qb::extract::detail {

// Costs are estimated renderer time in nanoseconds (a loaded machine's figures).
struct MarkdownTuning {
    // The pieces rendered between two cancel checks hold about this much.
    double pieceCost = 20e6;
    // A stretch that cannot be cut, or the stretches that may define link references together,
    // past these: the text from that stretch on is kept as plain text.
    double stretchCostLimit = 200e6;
    double definitionsCostLimit = 100e6;
    // Ways md4c may be reading the text (where it depends on what is not followed) kept apart at
    // once; past it the rest of the text is one stretch.
    std::size_t maxReadings = 16;
    // Blocks and containers the text may open, as many as the elements a page keeps: past them
    // the text from the stretch that passes the number on is kept as plain text.
    std::size_t maxBlocks = kMaxMarkupNodes;
};

// The lines the user sees when the rest of the text was kept as plain text for its cost or for
// its number of blocks.
extern const char* const costlyMarkdownWarning;
extern const char* const manyBlocksWarning;

struct MarkdownPiece {
    std::size_t begin = 0;   // byte offset; the piece runs to the next piece's begin or to markdownEnd
    double cost = 0;
    bool refers = false;     // holds a "]", so it may use a link reference definition
};

struct MarkdownPlan {
    std::vector<MarkdownPiece> pieces;
    std::size_t markdownEnd = 0;      // the text before is rendered as Markdown, the rest is plain text
    const char* warning = nullptr;    // why the rest is plain text; null when the whole text is Markdown
    // The stretches that may define link references, in order, each at its own offset modulo
    // 256 (md4c's reading of lists depends on it) and ending where md4c starts afresh.
    std::string definitions;
    // The last stretch of the text, when it may define link references: it may end inside a
    // block or without a line break, so it can only follow a piece. npos when there is none.
    std::size_t lastDefinitionsBegin = std::string_view::npos;
    double definitionsCost = 0;
};

// Appends a stretch that stands at the offset in its text, after as many line breaks as bring it
// to the same offset modulo 256 in out (md4c renders blank lines as nothing).
void appendAligned(std::string& out, std::string_view stretch, std::size_t offset);

// The pieces of text, its Markdown part and the stretches that may define link references.
// Linear in the text's length; polls the work's cancel test.
MarkdownPlan planMarkdown(std::string_view text, const MarkdownTuning& tuning = {});

}  // namespace qb::extract::detail
