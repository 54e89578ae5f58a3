#pragma once
#include <string>
#include <string_view>

#include "extract/markdown/markdown_sections.h"

namespace qb::extract::detail {

// The Markdown part of the text (up to plan.markdownEnd) rendered piece by piece, with a cancel
// check before each piece: byte for byte what renderMarkdown gives for the whole part. Pieces
// are rendered together up to tuning.pieceCost, or up to the cost of the link reference
// definitions that each rendering repeats; a pieceCost of 0 renders every piece on its own.
std::string renderMarkdownInPieces(std::string_view text, const MarkdownPlan& plan, const MarkdownTuning& tuning = {});

}  // namespace qb::extract::detail
