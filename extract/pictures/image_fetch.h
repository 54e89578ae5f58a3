#pragma once
#include "core/article.h"
#include "extract/fetch/http.h"
#include "extract/pictures/image_budget.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qb::extract {

class InlinePictures;

// What fetching the images of an article gave: the bytes of each source that could be had,
// and, in article order, why each other one that was tried could not.
struct ImageFetch {
    std::map<std::string, std::string> images;
    std::vector<qb::LeftOutImage> failures;
};

// How far a fetch has come: of its distinct sources, how many are done with and how many of
// those brought a picture.
struct ImageFetchProgress {
    std::size_t tried = 0;
    std::size_t arrived = 0;
    std::size_t total = 0;
};
// Told after each source, from the fetch's workers, one call at a time; it must be quick.
using ImageProgressFn = std::function<void(const ImageFetchProgress&)>;

// Downloads the distinct image sources of an article, at most four at work at once (and four
// more while some wait for their picture's bytes), and decodes data: URLs locally. Sources are
// keyed as written in the article. Once cancel says yes no further source is tried and running
// downloads end. cancel may be null. The pictures count against the book's budget (null: the
// article is the whole book) and keep the pace of its limits: a picture that never answers,
// stalls or trickles, the untried ones of a site that sent none of its pictures, or all of them
// once the page's pictures fall behind their floor or fall silent, are left out with the reason.
// The site of the article's address served the page: it counts as one that answers. A source
// that is a stand-in of inlinePictures (when given) is its data: address. Never throws.
ImageFetch fetchImagesWithReasons(const qb::Article& article, const CancelTest* cancel,
                                  BookImageBudget* budget = nullptr, const ImageProgressFn& progress = {},
                                  const InlinePictures* inlinePictures = nullptr);

// The images of fetchImagesWithReasons alone: an image that cannot be had is absent.
std::map<std::string, std::string> fetchImages(const qb::Article& article, const CancelTest* cancel);

}  // namespace qb::extract

namespace qb::extract::detail {

// Lenient Base64 of both alphabets: characters outside them are skipped, left-over bits dropped.
std::string decodeBase64Lenient(const std::string& text);

// The bytes of a data: URL; empty when it has no comma or no payload.
std::string decodeDataUrl(const std::string& url);

}  // namespace qb::extract::detail
