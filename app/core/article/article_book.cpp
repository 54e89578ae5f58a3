/*
 * Keeps at most one rendered book with the key it was made from, and hands it out only while that
 * key equals one computed afresh from the App.
 */
#include "app/core/article/article_book.h"

#include <utility>

#include "app/core/app.h"

namespace qb::app {

BookKey currentBookKey(const App& app, OutputFormat format, const BuildOptions& options) {
    return BookKey{app.articleRevision, app.images.size(), format, options};
}

std::shared_ptr<const OutputFile> keptBookFor(const App& app, OutputFormat format) {
    const ArticleBook& book = app.articleBook;
    if (!book.file || book.key != currentBookKey(app, format, app.buildOptions())) return nullptr;
    return book.file;
}

void keepBook(App& app, const BookKey& key, std::shared_ptr<const OutputFile> file) {
    // Released before the key check, so a refused book also leaves no older one behind.
    app.articleBook.file.reset();
    if (key != currentBookKey(app, key.format, app.buildOptions())) return;
    app.articleBook.key = key;
    app.articleBook.file = std::move(file);
}

void dropStaleBook(App& app) {
    if (!keptBookFor(app, app.articleBook.key.format)) app.articleBook.file.reset();
}

}  // namespace qb::app
