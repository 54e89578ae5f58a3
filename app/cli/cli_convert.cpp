// The convert command: one article, read from a file or fetched, into one output file.
#include <malloc.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/cli_interrupt.h"
#include "app/cli/output_file.h"
#include "app/cli/terminal_text.h"
#include "app/core/article/article_file.h"
#include "app/core/article/left_out_images.h"
#include "app/core/article/missing_images.h"
#include "app/core/article/render_output.h"
#include "app/core/article/source_fetch.h"
#include "app/core/labels.h"
#include "core/helpers.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"
#include "core/work_cancel.h"
#include "extract/document/browser_parse.h"
#include "extract/fetch/url_normalize.h"
#include "store/settings_store.h"

namespace qb::app {

namespace {

// True when the content holds nothing but white space (none at all included).
bool holdsNoText(std::string_view content) {
    for (std::size_t i = 0; i < content.size();) {
        char32_t cp = 0;
        const std::size_t length = detail::utf8SequenceAt(content, i, &cp);
        if (length == 0 || !isUnicodeSpace(cp)) return false;
        i += length;
    }
    return true;
}

}  // namespace

int cmdConvert(const CliOptions& options) {
    const auto out = options.find("out");
    if (out == options.end()) {
        cliPrint(stderr, "Error: --convert needs --out <file>.\n");
        return 1;
    }
    const std::string& outPath = out->second;
    if (refuseOutputTarget(outPath)) return 1;
    const std::string& input = options.at("convert");
    const Settings settings = store::loadSettings();
    std::FILE* const progress = progressStreamFor(outPath);
    // One conversion, then the process ends: large blocks stay in the heap and are used again,
    // rather than mapped and faulted in afresh for each copy of a large page's text.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Ctrl+C stops the work at its next check and the command ends without writing. The
    // conversion's own checks end it right there: nothing is written before the end, and
    // taking a large conversion apart first would only make the user wait.
    catchCliInterrupts();
    const extract::CancelTest interrupted = [] { return cliInterrupted(); };
    const std::function<bool()> endWhenInterrupted = [] {
        if (cliInterrupted()) endCliByInterrupt();
        return false;
    };
    const WorkCancelScope cancelScope(endWhenInterrupted);
    // A page is parsed in a worker, which gets ready while the input is read or fetched.
    extract::startParseWorker();

    RawInput raw;
    // A pipe or a device the user names is read too; a name that is no file may be a URL.
    LoadedArticleFile loaded = loadArticleFile(input, ArticleSource::fileOrStream);
    if (loaded.refusal != FileRefusal::unreadable) {
        if (loaded.refusal == FileRefusal::none) {
            // Shown before the work starts, also when the progress goes into a pipe.
            cliPrint(progress, "Read %s (%s).\n", input.c_str(), formatBytes(loaded.size).c_str());
            std::fflush(progress);
        }
        if (!loaded.error.empty()) {
            cliPrint(stderr, "Error: %s\n", loaded.error.c_str());
            return 1;
        }
        if (holdsNoText(loaded.raw.content)) {
            cliPrint(stderr, "Error: The input %s: %s\n", loaded.size == 0 ? "is empty" : "holds only white space",
                     input.c_str());
            return 1;
        }
        raw = std::move(loaded.raw);
    } else {
        const auto url = extract::normalizeUrl(input);
        if (!url) {
            cliPrint(stderr, "Error: %s is not a file or an http(s) URL.\n", input.c_str());
            return 1;
        }
        const bool wiki = extract::isWikipediaArticleUrl(*url);
        cliPrint(progress, "Fetching %s%s...\n", url->c_str(), wiki ? " (Wikipedia API)" : "");
        cliFlush(progress);
        extract::HttpResult result = fetchSourcePage(*url, wiki, &interrupted);
        checkWorkCancel();
        if (!result.ok) {
            cliPrint(stderr, "Fetch failed: %s (HTTP %d)\n", result.error.c_str(), result.status);
            return 1;
        }
        raw = fetchedInput(*url, wiki, std::move(result));
        if (holdsNoText(raw.content)) {
            cliPrint(stderr, "Error: The page %s: %s\n", raw.content.empty() ? "is empty" : "holds only white space",
                     url->c_str());
            return 1;
        }
    }

    std::vector<std::string> warnings;
    const Article article = extractArticle(raw, settings.extract, &warnings);
    cliPrint(progress, "Title: %s\nWords: %d, headings: %d, images: %d\n", shownTitle(article.title).c_str(),
             article.wordCount, static_cast<int>(article.toc.size()), static_cast<int>(article.images.size()));
    // Shown while the book is made, which may take a while for a large article.
    cliFlush(progress);
    for (const auto& warning : warnings) cliPrint(stderr, "Warning: %s\n", warning.c_str());

    const std::string extension = extensionOf(outPath);
    const std::optional<OutputFormat> named = parseOutputFormat(extension);
    if (!named && !extension.empty())
        cliPrint(stderr,
                 "Warning: The extension .%s is not an output format (epub, html, txt, md, zip); the file is "
                 "written as EPUB.\n",
                 extension.c_str());
    const OutputFormat format = named.value_or(OutputFormat::epub);
    const BuildOptions buildOptions = buildOptionsFor(settings);
    const bool withImages = settings.includeImages && !article.images.empty() && formatHoldsImages(format);
    std::map<std::string, std::string> images;
    const std::vector<LeftOutImage> notFetched =
        withImages ? addMissingImages(article, images, &interrupted) : std::vector<LeftOutImage>{};
    checkWorkCancel();

    const OutputFile file = renderOutput(article, format, buildOptions, images);
    checkWorkCancel();
    if (withImages) {
        const ImageTally tally = tallyImages(article, notFetched, file);
        cliPrint(progress, "Images loaded: %d of %d\n", tally.held, tally.listed);
        for (const auto& line : tally.leftOut) cliPrint(stderr, "Warning: %s\n", line.c_str());
    }
    if (!writeCliOutput(outPath, file.data)) return 1;
    cliPrint(progress, "Wrote %s (%s, about %s).\n", outPath.c_str(), formatBytes(file.data.size()).c_str(),
             countOf(file.pages, "page", "pages").c_str());
    return 0;
}

}  // namespace qb::app
