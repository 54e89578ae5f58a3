#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "core/article.h"

namespace qb::app {

// The most characters of an image source a line shows; data: addresses run to megabytes.
inline constexpr std::size_t kShownSourceChars = 160;

// One line for each image that an output file left out, "Image <source> left out: <reason>":
// the fetch's reason for those that could not be had, the file's for those it could not use.
// Each source once, in the order the articles list their images (any other source after).
std::vector<std::string> leftOutImageLines(const std::vector<const Article*>& articles,
                                           const std::vector<LeftOutImage>& notFetched,
                                           const std::vector<LeftOutImage>& notUsed);

}  // namespace qb::app
