#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/settings.h"
#include "extract/http.h"

namespace qb::app {

class App;
struct JobCtx;

// True when the map holds every non-empty image source of the article.
bool hasEveryImage(const Article& article, const std::map<std::string, std::string>& images);

// Fetches the article's images that the map lacks and adds them; what the map holds stays, so
// stored images survive a fetch that fails (offline). The map is the book's: what it holds counts
// against the book's bounds. Returns why each picture that could not be had was not.
// cancel may be null.
std::vector<LeftOutImage> addMissingImages(const Article& article, std::map<std::string, std::string>& images,
                                           const extract::CancelTest* cancel);

// Logs a warning line for each picture a book of the article (EPUB or ZIP) left out, the
// command line's lines; nothing for the other formats.
void logLeftOutImages(const JobCtx& ctx, const Article& article, const std::vector<LeftOutImage>& notFetched,
                      const OutputFile& file);

// Downloads the current article's images that the image map lacks, on a job, and counts which
// of them its book holds (the command line's count), logging a line for each one left out; the
// images join the map, imagesReady is set and the tally is kept only while that article is still
// current. Nothing happens without a current article.
void jobImages(App& app);

}  // namespace qb::app
