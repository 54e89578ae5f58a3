#pragma once
#include <map>
#include <string>
#include <vector>

#include "app/core/article/missing_images.h"
#include "core/article.h"
#include "core/settings.h"
#include "extract/http.h"

namespace qb::app {

class App;
struct JobCtx;

// Logs a warning line for each picture a book of the article (EPUB or ZIP) left out, the
// command line's lines; nothing for the other formats.
void logLeftOutImages(const JobCtx& ctx, const Article& article, const std::vector<LeftOutImage>& notFetched,
                      const OutputFile& file);

// Downloads the current article's images that the image map lacks, on a job, and counts which
// of them its EPUB book holds (the command line's count), logging a line for each one left out;
// the images join the map, imagesReady is set and the tally is kept only while that article is
// still current, and the book only while nothing it was made from changed (keepBook). The job's
// cancel ends the fetch and the render. Nothing happens without a current article.
void jobImages(App& app);

}  // namespace qb::app
