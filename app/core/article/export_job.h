#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/article/article_book.h"
#include "core/article.h"
#include "core/settings.h"

namespace qb::app {

class App;
struct JobCtx;

// What an export (or a send) of the current article writes, taken from the App when the user
// asks for it: a path chosen later still writes the article, format and options of that moment.
struct ArticleExport {
    bool fetchFirst = false;  // the images were not all at hand
    std::map<std::string, std::string> images;
    std::vector<LeftOutImage> notFetched;  // why each image not at hand could not be had
    Article article;
    OutputFormat format = OutputFormat::epub;
    BuildOptions options;
    FilenameSettings filename;
    bool cacheImages = true;
    // The book kept of this article, format and options, when there is one; else how to render it.
    std::shared_ptr<const OutputFile> kept;
    RenderBook render = renderOutput;
};

// The export of the current article as it is now; nothing without a current article.
std::optional<ArticleExport> takeArticleExport(const App& app);

// Job thread: the file of the export before the file name settings name it: a copy of the kept
// book, else the article rendered under the job's cancel (WorkCancelled passes through).
OutputFile exportFile(const JobCtx& ctx, const ArticleExport& what);

// Writes the export to the path, after fetching the images it still lacks (stored and fetched
// images are kept), and stores the article in the library with a "Local export" record.
void jobExport(App& app, ArticleExport what, const std::string& path);

// jobExport of the current article as it is now. Nothing happens without a current article.
void jobExport(App& app, const std::string& path);

}  // namespace qb::app
