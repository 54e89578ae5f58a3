#pragma once
#include <functional>
#include <vector>

#include "core/pack.h"
#include "extract/image_fetch.h"

namespace qb::app {

// Told k, the page count n and the article before page k (from 0) of n is fetched.
using PackImagePageFn = std::function<void(int, int, const Article&)>;

// The first maxImagesPerArticle images of each done page, each distinct source fetched once,
// with the first page that lists it, and counted once: the map holds it for every page that
// shows it; one that could not be had is listed once with the reason. The pictures of all pages
// count against one book's budget; each page's fetch keeps its own pace. cancel (may be null)
// is tested before each page and during the downloads.
extract::ImageFetch fetchPackImages(const Pack& pack, const extract::CancelTest* cancel,
                                    const PackImagePageFn& beforePage = {}, const extract::ImageLimits& limits = {});

// The articles of the done pages, in page order.
std::vector<const Article*> donePageArticles(const Pack& pack);

}  // namespace qb::app
