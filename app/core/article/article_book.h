#pragma once
// The current article's book as the images job rendered it to count its pictures: the export and
// a send of the same format write it instead of rendering the article again, as long as the
// article, its image map and the build options are those it was made from.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/core/article/render_output.h"
#include "core/article.h"
#include "core/settings.h"

namespace qb::app {

class App;

// How the jobs of the current article render its book.
using RenderBook = std::function<OutputFile(const Article&, OutputFormat, const BuildOptions&,
                                            const std::map<std::string, std::string>&)>;

// What a book was made from. Every change of the article or its metadata raises the article
// revision, and within one revision the image map only gains sources (a merge never replaces
// bytes), so its size tells whether it changed.
struct BookKey {
    std::int32_t articleRevision = -1;
    std::size_t imageCount = 0;
    OutputFormat format = OutputFormat::epub;
    BuildOptions options;

    bool operator==(const BookKey&) const = default;
};

// At most one book is kept, the current article's: no larger than the file its export writes.
struct ArticleBook {
    // renderOutput; tests count and hold renders.
    RenderBook render = renderOutput;
    BookKey key;
    std::shared_ptr<const OutputFile> file;  // null while none is kept
};

// The key of a book of the current article made now in the format with the options.
BookKey currentBookKey(const App& app, OutputFormat format, const BuildOptions& options);

// The kept book when it was made from the current article, image map and build options in the
// format; null otherwise.
std::shared_ptr<const OutputFile> keptBookFor(const App& app, OutputFormat format);

// Keeps the book when its key is the current one, else keeps none.
void keepBook(App& app, const BookKey& key, std::shared_ptr<const OutputFile> file);

// Releases the kept book once the article, its image map or the build options changed.
void dropStaleBook(App& app);

}  // namespace qb::app
