#pragma once
// Builds once the body pipeline and the HTML/text outputs are in the tree.
#if __has_include("output/body_render.h") && __has_include("output/html_output.h") && __has_include("output/text_files.h")

#include "core/article.h"
#include "core/settings.h"
#include "output/epub_article.h"

namespace qb::output {

// One archive holding the article as EPUB (stored), HTML, text and Markdown (deflated), all
// named after the title, and "article.json". Its pages are the EPUB's.
OutputFile buildZip(const Article& article, const BuildOptions& options, const ImageBytes& images,
                    const BookClock& clock = systemBookClock());

}  // namespace qb::output
#endif
