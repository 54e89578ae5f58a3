#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// The image bytes of the article at an index, asked for when its chapter is built (only with
// images on) and let go when it is done, so that one article's bytes are held at a time.
class ArticleImages {
public:
    using Load = std::function<std::shared_ptr<const ImageBytes>(std::size_t)>;
    explicit ArticleImages(Load load) : load_(std::move(load)) {}
    std::shared_ptr<const ImageBytes> operator()(std::size_t article) const { return load_(article); }

private:
    Load load_;
};

// The same book with each article's image bytes from imagesOf. A picture of several articles is
// decoded and stored once, under the name the first of them gives it; each article's pictures
// decode within bounds of their own, the book's within its memory and time.
OutputFile buildBundleEpub(const std::vector<Article>& articles, const std::string& title, const std::string& author,
                           const BuildOptions& options, const ArticleImages& imagesOf,
                           const BookClock& clock = systemBookClock());

}  // namespace qb::output
