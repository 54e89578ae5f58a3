#pragma once

#include "core/article.h"
#include "core/settings.h"
#include "output/epub_article.h"

namespace qb::output {

// One archive holding the article as EPUB (stored), HTML, text and Markdown (deflated), all
// named after the title, and "article.json". Its pages and pictures are the EPUB's.
OutputFile buildZip(const Article& article, const BuildOptions& options, const ImageBytes& images,
                    const BookClock& clock = systemBookClock());

}  // namespace qb::output
