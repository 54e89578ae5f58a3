#pragma once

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
