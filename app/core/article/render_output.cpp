/*
 * Maps the settings to build options and hands an article to the builder of the chosen format.
 * renderOutput passes the image map to the same two formats that formatHoldsImages names, so a
 * change to one must be made in the other, or callers would misjudge whether pictures are needed.
 */
#include "app/core/article/render_output.h"

#include "output/epub_article.h"
#include "output/html_output.h"
#include "output/text_files.h"
#include "output/zip_output.h"

namespace qb::app {

BuildOptions buildOptionsFor(const Settings& settings) {
    BuildOptions options;
    options.style = settings.style;
    options.includeImages = settings.includeImages;
    options.includeCover = settings.includeCover;
    options.includeSourceNote = settings.includeSourceNote;
    return options;
}

bool formatHoldsImages(OutputFormat format) { return format == OutputFormat::epub || format == OutputFormat::zip; }

OutputFile renderOutput(const Article& article, OutputFormat format, const BuildOptions& options,
                        const std::map<std::string, std::string>& images) {
    switch (format) {
        case OutputFormat::html: return output::buildHtml(article, options);
        case OutputFormat::txt: return output::buildTxt(article, options);
        case OutputFormat::md: return output::buildMarkdown(article, options);
        case OutputFormat::zip: return output::buildZip(article, options, images);
        // EPUB leaves the switch for the return below it, which a value outside the enumeration
        // reaches too.
        case OutputFormat::epub: break;
    }
    return output::buildEpub(article, options, images);
}

}  // namespace qb::app
