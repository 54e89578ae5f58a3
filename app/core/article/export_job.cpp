#include "app/core/article/export_job.h"

#include <map>
#include <optional>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/image_job.h"
#include "app/core/article/render_output.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "core/helpers.h"
#include "output/file_names.h"

namespace qb::app {

namespace {

// What the export job takes from the App when it starts.
struct ExportCopies {
    bool fetchFirst = false;
    std::map<std::string, std::string> images;
    Article article;
    OutputFormat format = OutputFormat::epub;
    BuildOptions options;
    FilenameSettings filename;
    std::string path;
    bool cacheImages = true;
};

TransferRecord localExportRecord(const ExportCopies& c, const OutputFile& file, bool ok) {
    TransferRecord record;
    record.id = newUuid();
    record.articleId = c.article.id;
    record.deviceName = "Local export";
    record.method = TransportMethod::folder;
    record.format = c.format;
    record.fileName = c.path;
    record.bytes = file.data.size();
    record.ok = ok;
    record.error = ok ? "" : "Cannot write the file.";
    record.at = nowIso8601();
    return record;
}

void exportBody(JobCtx& ctx, ExportCopies& c) {
    if (c.fetchFirst) addMissingImages(c.article, c.images, &ctx.cancelled);
    if (ctx.cancelled()) {
        ctx.post([](App& app) { app.exportStatus = "Cancelled."; });
        return;
    }
    OutputFile file = renderOutput(c.article, c.format, c.options, c.images);
    file.fileName = output::expandFilenameTemplate(c.article, c.format, c.filename);
    const bool ok = writeFileAtomic(c.path, file.data);
    const std::uint64_t size = file.data.size();
    ctx.log(ok ? "Exported " + c.path + " (" + formatBytes(size) + ")." : "Cannot write " + c.path);
    saveToLibrary(ctx, c.article, file, c.cacheImages ? &c.images : nullptr, localExportRecord(c, file, ok));
    ctx.post([ok, path = c.path, size](App& app) {
        app.exportStatus = ok ? "Saved " + path + " (" + formatBytes(size) + ")." : "Cannot write " + path;
        app.toast(ok ? 0 : 2, app.exportStatus);
        if (app.libraryOpen) jobRefreshLibrary(app);
    });
}

}  // namespace

void jobExport(App& app, const std::string& path) {
    if (!app.article) return;
    ExportCopies c;
    c.fetchFirst = app.settings.includeImages && !app.imagesReady && !app.article->images.empty();
    c.images = app.images;
    c.article = *app.article;
    c.format = static_cast<OutputFormat>(app.exportFormat);
    c.options = app.buildOptions();
    c.filename = app.settings.filename;
    c.path = path;
    c.cacheImages = app.settings.cacheImages;
    app.exportStatus = "Building...";
    app.startJob(JobKind::Export, "Export " + outputFormatLabel(c.format),
                 [c = std::move(c)](JobCtx& ctx) mutable { exportBody(ctx, c); });
}

}  // namespace qb::app
