#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/settings.h"

namespace qb::app {

// The most characters of an image source a line shows; data: addresses run to megabytes.
inline constexpr std::size_t kShownSourceChars = 160;

// One line for each image that an output file left out, "Image <source> left out: <reason>":
// the fetch's reason for those that could not be had, the file's for those it could not use.
// Each source once, in the order the articles list their images (any other source after). A line
// shows what shown makes of its source, when given (the data: address of an inline picture's
// stand-in).
std::vector<std::string> leftOutImageLines(const std::vector<const Article*>& articles,
                                           const std::vector<LeftOutImage>& notFetched,
                                           const std::vector<LeftOutImage>& notUsed,
                                           const std::function<std::string(const std::string&)>& shown = {});

// What the book of an article holds of its pictures, as the command line and the window tell it.
struct ImageTally {
    std::int32_t held = 0;              // distinct pictures in the book
    std::int32_t listed = 0;            // the article's image entries, repeats included
    std::vector<std::string> leftOut;   // leftOutImageLines of the book
};

// The tally of a rendered book of the article (EPUB or ZIP); notFetched: why each picture that
// could not be had was not.
ImageTally tallyImages(const Article& article, const std::vector<LeftOutImage>& notFetched, const OutputFile& book);

}  // namespace qb::app
