#pragma once
#include <functional>
#include <vector>

#include "core/pack.h"
#include "extract/image_fetch.h"

namespace qb::app {

// Told k, the page count n and the article before page k (from 0) of n is fetched.
using PackImagePageFn = std::function<void(int, int, const Article&)>;

// The first maxImagesPerArticle images of each done page: a source is fetched for every page
// that lists it and the first page to bring it keeps its bytes; one that no page could bring
// is listed once with the first reason. The pictures of all pages count against one book's
// budget; each page has its own deadline. cancel (may be null) is tested before each page.
extract::ImageFetch fetchPackImages(const Pack& pack, const extract::CancelTest* cancel,
                                    const PackImagePageFn& beforePage = {}, const extract::ImageLimits& limits = {});

// The articles of the done pages, in page order.
std::vector<const Article*> donePageArticles(const Pack& pack);

}  // namespace qb::app
