// libFuzzer target: Markdown rendered piece by piece, every stretch on its own, must come out
// byte for byte as rendered in one go. A difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extract/markdown/markdown_pieces.h"
#include "extract/markdown/markdown_sections.h"
#include "extract/markdown/text_to_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb::extract::detail;
    const std::string markdown(reinterpret_cast<const char*>(data), size);
    MarkdownTuning tuning;
    tuning.pieceCost = 0;
    const MarkdownPlan plan = planMarkdown(markdown, tuning);
    if (renderMarkdownInPieces(markdown, plan, tuning) != renderMarkdown(markdown.substr(0, plan.markdownEnd)))
        std::abort();
    return 0;
}
