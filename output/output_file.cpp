/*
 * Fills the record for a finished output file and settles the title shown for an article.
 */
#include "output/output_file.h"

#include "core/output_text.h"

namespace qb::output {

OutputFile makeOutputFile(const std::string& fileName, const std::string& mimeType, std::string data,
                          OutputFormat format, std::int32_t pages) {
    OutputFile file;
    file.fileName = fileName;
    file.mimeType = mimeType;
    file.data = std::move(data);
    file.format = format;
    file.pages = pages;
    return file;
}

std::string displayTitle(const Article& article) {
    // The emptiness test runs on the collapsed title, not on the raw one.
    std::string title = normalizeSpace(article.title);
    return title.empty() ? std::string("Untitled") : title;
}

}  // namespace qb::output
