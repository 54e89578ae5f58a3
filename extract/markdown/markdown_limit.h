#pragma once
#include <cstddef>
#include <string_view>

// Bounds on the Markdown handed to the renderer. Its work and memory grow with the containers
// opened on one line and with the emphasis delimiters of the text; past either bound the rest
// of the text, from the start of the line where the bound is passed, is kept as plain text.
namespace qb::extract::detail {

// Block quotes and list items one line may open (deeper HTML is flattened later in any case).
constexpr std::size_t kMaxMarkdownNesting = 10000;
// Runs of "*", "_" or "~" in the whole text.
constexpr std::size_t kMaxEmphasisRuns = 200000;

// The lines the user sees when the rest of the text was kept as plain text.
extern const char* const deepMarkdownWarning;
extern const char* const manyEmphasisWarning;

struct MarkdownBound {
    std::size_t markdownEnd = 0;      // bytes rendered as Markdown: all, or up to a line start
    const char* warning = nullptr;    // why the rest is plain text; null when nothing is
};

// Where the Markdown part of the text ends. Linear in the text's length.
MarkdownBound boundMarkdown(std::string_view text);

}  // namespace qb::extract::detail
