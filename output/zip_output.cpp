/*
 * Builds an article in each output form and packs the results into one archive. The EPUB build
 * also supplies the page count and image results that the archive's own record reports.
 */
#include "output/zip_output.h"

#include <chrono>

#include "output/article_json.h"
#include "output/file_names.h"
#include "output/html_output.h"
#include "output/output_file.h"
#include "output/text_files.h"
#include "output/zip_writer.h"

namespace qb::output {

OutputFile buildZip(const Article& article, const BuildOptions& options, const ImageBytes& images,
                    const BookClock& clock) {
    const std::string base = sanitizeFilename(article.title, FilenameSettings{});
    OutputFile book = detail::buildEpubFile(article, options, images, clock);
    const std::string& epub = book.data;
    const std::string html = buildHtml(article, options).data;
    const std::string txt = buildTxt(article, options).data;
    const std::string md = buildMarkdown(article, options).data;
    const std::string json = articleJson(article);
    // Entries hold pointers to the strings above, so these, book.data included, must stay alive
    // and unchanged until zipFiles returns.
    const std::vector<ZipEntry> entries = {
        {base + ".epub", &epub, true},
        {base + ".html", &html, false},
        {base + ".txt", &txt, false},
        {base + ".md", &md, false},
        {"article.json", &json, false},
    };
    std::string bytes = zipFiles(entries, std::chrono::system_clock::to_time_t(clock.now()));
    OutputFile file = makeOutputFile(base + ".zip", "application/zip", std::move(bytes), OutputFormat::zip, book.pages);
    file.imageCount = book.imageCount;
    // Moving from book is fine only here, after its data has been packed and its other figures
    // copied.
    file.leftOutImages = std::move(book.leftOutImages);
    return file;
}

}  // namespace qb::output
