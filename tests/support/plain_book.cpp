/*
 * Takes HTML through the app's reading, extraction and text rendering in turn, and returns the
 * text with its white space collapsed.
 */
#include "support/plain_book.h"

#include "app/core/article/article_file.h"
#include "app/core/article/render_output.h"
#include "app/core/article/source_fetch.h"
#include "core/settings.h"
#include "extract/text/text_utils.h"

namespace qbtest {

std::string plainBook(const std::string& page) {
    // One default Settings object feeds both the extraction and the build options, so the two
    // steps agree.
    const qb::Settings settings;
    const qb::RawInput raw = qb::app::readArticleFile("page.html", page);
    const qb::Article article = qb::app::extractArticle(raw, settings.extract);
    const qb::OutputFile book =
        qb::app::renderOutput(article, qb::OutputFormat::txt, qb::app::buildOptionsFor(settings), {});
    return qb::extract::detail::collapseWhitespace(book.data);
}

}  // namespace qbtest
