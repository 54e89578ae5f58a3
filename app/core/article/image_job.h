#pragma once
#include <map>
#include <string>
#include <vector>

#include "app/core/article/missing_images.h"
#include "core/article.h"
#include "core/settings.h"
#include "extract/fetch/http.h"

namespace qb::app {

class App;
struct JobCtx;

// Logs a warning line for each picture a book of the article (EPUB or ZIP) left out, the
// command line's lines; nothing for the other formats.
void logLeftOutImages(const JobCtx& ctx, const Article& article, const std::vector<LeftOutImage>& notFetched,
                      const OutputFile& file);

// Job thread: fetches the article's pictures that the map lacks (addMissingImages), telling the
// window as they come how many it holds (the job's progress bar and the status bar's "img N/M").
std::vector<LeftOutImage> fetchMissingImages(const JobCtx& ctx, const Article& article,
                                             std::map<std::string, std::string>& images);

// Job thread, once a job that fetched pictures is cancelled: the pictures at hand join the App's
// map while the article is still current, its figures count them, and the log says what the
// cancel left out.
void keepImagesOnCancel(const JobCtx& ctx, const Article& article, const std::map<std::string, std::string>& images);

// Job thread, once a file of the article is made from pictures the job fetched: they join the
// App's map while the article is still current, and its figures count the file's (a book's
// tally when the file holds pictures, else the map's).
void keepFetchedImages(const JobCtx& ctx, const Article& article, const std::map<std::string, std::string>& images,
                       const std::vector<LeftOutImage>& notFetched, const OutputFile& file);

// Downloads the current article's images that the image map lacks, on a job, and counts which
// of them its EPUB book holds (the command line's count), logging a line for each one left out;
// the images join the map, imagesReady is set and the tally is kept only while that article is
// still current, and the book only while nothing it was made from changed (keepBook). The job's
// cancel ends the fetch and the render; what came by then is kept (keepImagesOnCancel). Nothing
// happens without a current article.
void jobImages(App& app);

}  // namespace qb::app
