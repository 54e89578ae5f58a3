#pragma once
// Builds once the body pipeline and the HTML/text outputs are in the tree.
#if __has_include("output/body_render.h") && __has_include("output/html_output.h") && __has_include("output/text_files.h")

#include <string>
#include <vector>

#include "core/article.h"
#include "core/settings.h"
#include "output/epub_article.h"

namespace qb::output {

// One book of several library articles, one chapter each, in the given order; an optional
// title page lists them. A new identifier on every call; dated the day it is built.
OutputFile buildBundleEpub(const std::vector<Article>& articles, const std::string& title, const std::string& author,
                           const BuildOptions& options, const ImageBytes& images,
                           const BookClock& clock = systemBookClock());

}  // namespace qb::output
#endif
