#pragma once
// The pictures of an article that a book's image map lacks. Free of the window's jobs, so the
// command line can fetch them without linking them.
#include <map>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/fetch/http.h"
#include "extract/pictures/image_fetch.h"

namespace qb::app {

// True when the map holds every non-empty image source of the article.
bool hasEveryImage(const Article& article, const std::map<std::string, std::string>& images);

// Fetches the article's images that the map lacks and adds them; what the map holds stays, so
// stored images survive a fetch that fails (offline). The map is the book's: what it holds counts
// against the book's bounds. Returns why each picture that could not be had was not.
// cancel may be null; progress, when set, is told of the fetch as it goes.
std::vector<LeftOutImage> addMissingImages(const Article& article, std::map<std::string, std::string>& images,
                                           const extract::CancelTest* cancel,
                                           const extract::ImageProgressFn& progress = {});

}  // namespace qb::app
