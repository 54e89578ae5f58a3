// The pack command: a Wikipedia article and the articles it links to, in one EPUB.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/output_file.h"
#include "app/cli/terminal_text.h"
#include "app/core/article/left_out_images.h"
#include "app/core/article/render_output.h"
#include "app/core/labels.h"
#include "app/core/pack/pack_extract_options.h"
#include "app/core/pack/pack_images.h"
#include "core/helpers.h"
#include "output/pack_epub.h"
#include "spider/link_scan.h"
#include "spider/pack_fetch.h"
#include "spider/pack_rewrite.h"
#include "spider/wiki_root.h"
#include "store/settings_store.h"

namespace qb::app {

// Turns a typed article name or URL into one book by passing a single Pack through successive
// stages: scan, page fetch, picture fetch, link rewrite, book making and writing. The scan's
// candidates become the pack's pages, and each later stage works on what the one before left in
// the pack. The long stages report through printers on the same progress stream, while errors and
// picture warnings go to standard error. A scan without pages, a fetch without one finished page
// or a failed write ends the command with 1.
std::function<void(const PackProgress&)> printer(const char* label, std::FILE* out) {
    // Held by shared pointer because std::function may copy the callback: the copies then compare
    // against the same last line, and the lambda can change it although its call operator is
    // const.
    auto last = std::make_shared<std::string>();
    return [label, out, last](const PackProgress& p) {
        std::string line = std::string("  ") + label + " " + std::to_string(p.done) + "/" + std::to_string(p.total);
        if (!p.item.empty()) line += " " + shownTitle(p.item);
        if (!p.message.empty()) line += " (" + p.message + ")";
        if (line == *last) return;
        *last = line;
        cliPrint(out, "%s\n", line.c_str());
        cliFlush(out);
    };
}

int cmdPack(const CliOptions& options, const PackBookMaker& makeBook) {
    const auto out = options.find("out");
    if (out == options.end()) {
        cliPrint(stderr, "Error: --pack needs --out <file.epub>.\n");
        return 1;
    }
    const std::string& outPath = out->second;
    if (refuseOutputTarget(outPath)) return 1;
    const Settings settings = store::loadSettings();
    std::FILE* const progress = progressStreamFor(outPath);
    PackLimits limits = settings.packLimits;
    // Out-of-range values are pulled to the nearest limit, not refused: "--depth 7" becomes 2, and
    // "--max abc" reads as 0 and becomes 1. Without the option the stored setting stays as it is.
    if (options.count("depth")) limits.depth = std::clamp(cliNumber(options.at("depth")), 0, 2);
    if (options.count("max")) limits.maxArticles = std::clamp(cliNumber(options.at("max")), 1, 500);
    const auto lang = options.find("lang");

    const std::string& typed = options.at("pack");
    const auto root = spider::parseWikiRoot(typed, lang == options.end() ? "en" : lang->second);
    if (!root) {
        cliPrint(stderr, "Error: \"%s\" is not a Wikipedia article URL or title.\n", typed.c_str());
        return 1;
    }
    cliPrint(progress, "Scanning %s (depth %d, max %s)...\n", root->url.c_str(), limits.depth,
             countOf(limits.maxArticles, "article", "articles").c_str());
    cliFlush(progress);

    const auto candidates = spider::scanWikipediaLinks(*root, limits, printer("scanned", progress), nullptr);
    if (candidates.empty()) {
        cliPrint(stderr, "Error: the scan found no page.\n");
        return 1;
    }
    // Valid only because the empty list has returned above. The first candidate gives the pack its
    // key, URL and title, so the order of the scan's result matters here.
    const PackCandidate& first = candidates.front();
    Pack pack = spider::newPack(PackKind::wikipedia, first.key, first.url, first.title + " pack", limits);
    spider::setPackPages(pack, candidates);
    const auto selected = std::count_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.selected; });
    cliPrint(progress, "Found %s, %d selected.\n",
             countOf(static_cast<std::int64_t>(candidates.size()), "page", "pages").c_str(), static_cast<int>(selected));

    pack = spider::fetchPackPages(std::move(pack), packExtractOptions(settings, limits), printer("page", progress), nullptr);
    int done = 0;
    int failed = 0;
    // Pages in neither state are left out of both counts. Failed pages alone don't stop the
    // command: with 9 done and 1 failed the book is still made and the exit code is 0.
    for (const auto& page : pack.pages) {
        if (page.state == PackPageState::done) {
            ++done;
        } else if (page.state == PackPageState::failed) {
            ++failed;
            cliPrint(progress, "  failed: %s: %s\n", shownTitle(page.candidate.title).c_str(), page.error.c_str());
        }
    }
    if (done == 0) {
        cliPrint(stderr, "Error: no page could be fetched.\n");
        return 1;
    }

    const BuildOptions buildOptions = buildOptionsFor(settings);
    // A limit of 0 pictures per article switches pictures off even when the settings include them;
    // both optionals below then stay empty.
    const bool withImages = settings.includeImages && limits.maxImagesPerArticle > 0;
    // The pictures wait on disk until the book re-encodes them; inline ones leave the pages meanwhile.
    std::optional<extract::PictureSpool> spool;
    std::optional<extract::InlinePictures> inlinePictures;
    std::vector<LeftOutImage> failures;
    if (withImages) {
        // Must come before the fetch, which is handed the same inline picture store that this call
        // fills.
        takeOutInlinePictures(pack, inlinePictures.emplace());
        failures = fetchPackImages(pack, spool.emplace(), nullptr, {}, &*inlinePictures);
    }

    auto rewritten = spider::rewritePackPages(pack.pages, pack.kind);
    pack.pages = std::move(rewritten.pages);
    pack.externalLinks = std::move(rewritten.externalLinks);

    const OutputFile book = makeBook(pack, buildOptions, spool ? packImageBytes(*spool) : output::PackImageBytes(),
                                     printer("building", progress));
    if (withImages) {
        cliPrint(progress, "Images loaded: %d\n", book.imageCount);
        // Dereferencing the optional is allowed only inside this branch, since withImages is what
        // filled it.
        const auto shown = [&inlinePictures](const std::string& source) { return inlinePictures->original(source); };
        for (const auto& line : leftOutImageLines(donePageArticles(pack), failures, book.leftOutImages, shown))
            cliPrint(stderr, "Warning: %s\n", line.c_str());
    }
    if (!writeCliOutput(outPath, book.data)) return 1;
    cliPrint(progress, "Wrote %s (%s): %s, %d failed, %s, about %s.\n", outPath.c_str(),
             formatBytes(book.data.size()).c_str(), countOf(done, "article", "articles").c_str(), failed,
             countOf(book.imageCount, "image", "images").c_str(), countOf(book.pages, "page", "pages").c_str());
    return 0;
}

}  // namespace qb::app
