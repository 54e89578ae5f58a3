#pragma once
#include <map>
#include <string>

#include "core/article.h"
#include "extract/http.h"

namespace qb::app {

class App;

// True when the map holds every non-empty image source of the article.
bool hasEveryImage(const Article& article, const std::map<std::string, std::string>& images);

// Fetches the article's images that the map lacks and adds them; what the map holds stays, so
// stored images survive a fetch that fails (offline). cancel may be null.
void addMissingImages(const Article& article, std::map<std::string, std::string>& images,
                      const extract::CancelTest* cancel);

// Downloads the current article's images that the image map lacks, on a job; they join the
// map, and imagesReady is set, only while that article is still current. Nothing happens
// without a current article.
void jobImages(App& app);

}  // namespace qb::app
