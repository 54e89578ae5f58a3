/*
 * Exports the current article in two stages: a snapshot is taken from the App, then a job works on
 * that snapshot alone. The job fetches missing images if needed, obtains the file from the kept
 * book or a render, writes it, and stores the article in the library. Results return to the App
 * only through posted closures.
 */
#include "app/core/article/export_job.h"

#include <map>
#include <optional>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/image_job.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "core/helpers.h"
#include "core/work_cancel.h"
#include "output/file_names.h"

namespace qb::app {

namespace {

TransferRecord localExportRecord(const ArticleExport& c, const std::string& path, const OutputFile& file, bool ok) {
    TransferRecord record;
    record.id = newUuid();
    record.articleId = c.article.id;
    record.deviceName = "Local export";
    record.method = TransportMethod::folder;
    record.format = c.format;
    record.fileName = path;
    record.bytes = file.data.size();
    record.ok = ok;
    record.error = ok ? "" : "Cannot write the file.";
    record.at = nowIso8601();
    return record;
}

void exportBody(JobCtx& ctx, ArticleExport& c, const std::string& path) {
    // Fetched images are added to the snapshot's map, so the render below sees them; the list of
    // failures replaces the one taken from the App.
    if (c.fetchFirst) c.notFetched = fetchMissingImages(ctx, c.article, c.images);
    const auto postCancelled = [&ctx, &c] {
        if (c.fetchFirst) keepImagesOnCancel(ctx, c.article, c.images);
        ctx.post([](App& app) { app.exportStatus = "Cancelled."; });
    };
    // The fetch returns normally when cancelled, so the flag is tested here before a render
    // starts. Once the file is made, cancelling no longer stops the write.
    if (ctx.cancelled()) return postCancelled();
    OutputFile file;
    try {
        file = exportFile(ctx, c);
    } catch (const WorkCancelled&) {
        return postCancelled();
    }
    // This name goes with the file into the library; the place written to is the path the user
    // chose, which may differ.
    file.fileName = output::expandFilenameTemplate(c.article, c.format, c.filename);
    const bool ok = writeFileAtomic(path, file.data);
    const std::uint64_t size = file.data.size();
    ctx.log(ok ? "Exported " + path + " (" + formatBytes(size) + ")." : "Cannot write " + path);
    if (c.options.includeImages) logLeftOutImages(ctx, c.article, c.notFetched, file);
    if (c.fetchFirst) keepFetchedImages(ctx, c.article, c.images, c.notFetched, file);
    // Runs even when the write failed: the record then carries ok = false and the error text.
    saveToLibrary(ctx, c.article, file, c.cacheImages ? &c.images : nullptr, localExportRecord(c, path, file, ok));
    ctx.post([ok, path, size](App& app) {
        app.exportStatus = ok ? "Saved " + path + " (" + formatBytes(size) + ")." : "Cannot write " + path;
        app.toast(ok ? 0 : 2, app.exportStatus);
        if (app.libraryOpen) jobRefreshLibrary(app);
    });
}

}  // namespace

std::optional<ArticleExport> takeArticleExport(const App& app) {
    if (!app.article) return std::nullopt;
    ArticleExport c;
    // Decided when the snapshot is taken, from the App's state at that moment; with images
    // switched off nothing is fetched.
    c.fetchFirst = app.settings.includeImages && !app.imagesReady && !app.article->images.empty();
    c.images = app.images;
    c.notFetched = app.imagesNotFetched;
    c.article = *app.article;
    c.format = static_cast<OutputFormat>(app.exportFormat);
    c.options = app.buildOptions();
    c.filename = app.settings.filename;
    c.cacheImages = app.settings.cacheImages;
    // Shared ownership keeps the book alive for the job even if the App releases it meanwhile.
    c.kept = keptBookFor(app, c.format);
    c.render = app.articleBook.render;
    return c;
}

OutputFile exportFile(const JobCtx& ctx, const ArticleExport& what) {
    if (what.kept) return *what.kept;
    // Must stay in scope during the render: it lets the job's cancel flag end the work by throwing
    // WorkCancelled.
    const WorkCancelScope scope(ctx.cancelled);
    return what.render(what.article, what.format, what.options, what.images);
}

void jobExport(App& app, ArticleExport what, const std::string& path) {
    app.exportStatus = "Building...";
    app.startJob(JobKind::Export, "Export " + outputFormatLabel(what.format),
                 [c = std::move(what), path](JobCtx& ctx) mutable { exportBody(ctx, c, path); });
}

void jobExport(App& app, const std::string& path) {
    if (std::optional<ArticleExport> what = takeArticleExport(app)) jobExport(app, std::move(*what), path);
}

}  // namespace qb::app
