/*
 * Turns a finished pack into an EPUB and writes it to a path or sends it to a device, working from
 * the wizard's state or from the library. The wizard's jobs copy what they need into a PackOut
 * before they start, and currentFile then decides on the job thread whether the built book can be
 * used again. The library's jobs go through loadStoredPack, which builds the book anew from the
 * stored pages and images. Job bodies here change the App only inside ctx.post.
 */
#include "app/core/pack/pack_output_jobs.h"

#include <exception>
#include <utility>

#include "app/core/app.h"
#include "app/core/devices/send_jobs.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/stored_counts.h"
#include "app/core/pack/pack_build_job.h"
#include "core/helpers.h"
#include "output/file_names.h"
#include "store/pack_store.h"

namespace qb::app {

namespace {

const char* const kBuildFirst = "Build the pack first (pack tab, step 4).";

// Both are needed: a scan puts in a new pack and drops the file, so a pack alone does not mean
// there is a book.
bool hasBuiltPack(const App& app) { return app.packWizard.pack && app.packWizard.file; }

// Called before startJob, so that the reset cannot wipe out progress the job has already posted.
void resetSendForPack(App& app) {
    app.lastVoduZiror.reset();
    app.sendProgress = TransferProgress{TransferPhase::connecting, -1.0, 0, 0, "Preparing the pack"};
}

// A failed transfer is recorded too, with its result. recordPackTransfer catches library errors,
// so one of those does not keep the result from being posted.
void sendBody(const JobCtx& ctx, const std::string& packId, const DeviceProfile& device, const OutputFile& file) {
    const TransferResult result = sendWithProgress(ctx, device, file);
    recordPackTransfer(ctx, packId, file, makeTransferRecord(packId, device, file, result));
    postSendResult(ctx, result, file.fileName, device.name, device.method);
}

}  // namespace

std::string packFileName(const App& app) {
    const PackWizard& w = app.packWizard;
    std::string name = w.fileName;
    if (name.empty() && w.file) name = w.file->fileName;
    // Drops an extension the user typed, in any case, so that it is not doubled: "Trip.EPUB"
    // becomes "Trip" and comes back as "Trip.epub". A name that is just ".epub" is not longer than
    // 5 and goes to the sanitizer whole.
    if (name.size() > 5 && toLowerAscii(name.substr(name.size() - 5)) == ".epub") name.resize(name.size() - 5);
    name = name.empty() ? "pack" : output::sanitizeFilename(name, app.settings.filename);
    return name + ".epub";
}

PackOut packOutFromApp(App& app) {
    const PackWizard& w = app.packWizard;
    PackOut out;
    // Without a pack, out.pack stays default-made; the wizard's jobs check hasBuiltPack before
    // they come here. These are copies, so edits in the wizard do not reach a running job.
    if (w.pack) out.pack = *w.pack;
    out.images = w.images;
    out.file = w.file;
    out.builtTitle = w.builtTitle;
    out.builtAuthor = w.builtAuthor;
    out.fileName = packFileName(app);
    return out;
}

OutputFile currentFile(const JobCtx& ctx, PackOut& out, const BuildOptions& options) {
    // Only the title and the author are compared. A changed file name needs no new build, since it
    // is set on the copy that is returned.
    if (out.file && out.pack.title == out.builtTitle && out.pack.author == out.builtAuthor) {
        OutputFile file = *out.file;
        file.fileName = out.fileName;
        return file;
    }
    ctx.log("Pack: the title or the author changed. Building the EPUB again.");
    OutputFile file = buildPack(ctx, out.pack, options, out.images);
    // Captures the book before its name is replaced below, so the wizard keeps the name buildPack
    // gave, which packFileName falls back to.
    ctx.post([id = out.pack.id, file, title = out.pack.title, author = out.pack.author](App& app) {
        PackWizard& w = app.packWizard;
        // The wizard may have moved on to another pack during the build; the book must not be
        // attached to that one.
        if (!w.pack || w.pack->id != id) return;
        w.file = file;
        // These are the values the book was built with, not the wizard's present ones, so a title
        // edited during the build still causes a new build next time.
        w.builtTitle = title;
        w.builtAuthor = author;
    });
    file.fileName = out.fileName;
    return file;
}

void recordPackTransfer(const JobCtx& ctx, const std::string& packId, const OutputFile& file,
                        const std::optional<TransferRecord>& record) {
    // By now the file has been written or sent, or has failed, so a library error is only logged
    // and does not change that outcome.
    try {
        store::addPackTransfer(packId, file.fileName, record);
    } catch (const std::exception& e) {
        ctx.log(std::string("Pack library update failed: ") + e.what());
    }
}

// The pack's id goes into articleId, and fileName takes the full path written to, not just the
// book's name.
TransferRecord localExportRecord(const std::string& packId, const OutputFile& file, const std::string& path, bool ok) {
    TransferRecord record;
    record.id = newUuid();
    record.articleId = packId;
    record.deviceName = "Local export";
    record.method = TransportMethod::folder;
    record.format = OutputFormat::epub;
    record.fileName = path;
    record.bytes = file.data.size();
    record.ok = ok;
    record.error = ok ? "" : "Cannot write the file.";
    record.at = nowIso8601();
    return record;
}

std::optional<StoredPack> loadStoredPack(const JobCtx& ctx, const std::string& packId, const BuildOptions& options) {
    std::optional<Pack> pack = loadCountedPack(packId);
    if (!pack) {
        ctx.log("The pack is not in the library: " + packId);
        return std::nullopt;
    }
    StoredPack stored;
    stored.pack = std::move(*pack);
    stored.images = store::loadPackImages(packId);
    stored.fileName = store::listPackTransfers(packId).fileName;
    stored.file = buildPack(ctx, stored.pack, options, stored.images);
    // The name kept with the stored pack wins; when it is empty, the name from buildPack stays.
    if (!stored.fileName.empty()) stored.file.fileName = stored.fileName;
    return stored;
}

void jobPackExport(App& app, const std::string& path) {
    if (!hasBuiltPack(app)) {
        app.toast(1, kBuildFirst);
        return;
    }
    jobPackExport(app, packOutFromApp(app), app.buildOptions(), path);
}

void jobPackExport(App& app, PackOut out, const BuildOptions& options, const std::string& path) {
    app.exportStatus = "Building...";
    // The lambda is mutable because currentFile takes the PackOut by non-const reference.
    app.startJob(JobKind::Export, "Export pack", [out = std::move(out), options, path](JobCtx& ctx) mutable {
        const OutputFile file = currentFile(ctx, out, options);
        const bool ok = writeFileAtomic(path, file.data);
        const std::uint64_t size = file.data.size();
        ctx.log(ok ? "Exported " + path + " (" + formatBytes(size) + ")." : "Cannot write " + path);
        // Recorded whether or not the write succeeded; ok decides if the record carries an error
        // text.
        recordPackTransfer(ctx, out.pack.id, file, localExportRecord(out.pack.id, file, path, ok));
        ctx.post([ok, path, size](App& app) {
            app.exportStatus = ok ? "Saved " + path + " (" + formatBytes(size) + ")." : "Cannot write " + path;
            app.toast(ok ? 0 : 2, app.exportStatus);
            if (app.libraryOpen) jobRefreshLibrary(app);
        });
    });
}

void jobPackSend(App& app) {
    const std::optional<DeviceProfile> device = app.currentDevice();
    if (!device) {
        app.sendStatus = "Add or choose a device first.";
        return;
    }
    if (!hasBuiltPack(app)) {
        app.toast(1, kBuildFirst);
        return;
    }
    PackOut out = packOutFromApp(app);
    const BuildOptions options = app.buildOptions();
    // Comes after both checks, so a refused send leaves the last send's progress on show.
    resetSendForPack(app);
    app.startJob(JobKind::Send, "Send pack to " + device->name,
                 [out = std::move(out), options, device = *device](JobCtx& ctx) mutable {
                     // The book is made inside failSendOnThrow, so an exception from the build is
                     // handled like one from the transfer.
                     failSendOnThrow(ctx, [&] { sendBody(ctx, out.pack.id, device, currentFile(ctx, out, options)); });
                 });
}

void jobPackOpen(App& app, const std::string& packId) {
    // Taken here because the job body has no App to ask; the job uses the options of this moment
    // even if they change while it runs.
    const BuildOptions options = app.buildOptions();
    app.startJob(JobKind::Library, "Open pack", [packId, options](JobCtx& ctx) {
        std::optional<StoredPack> stored = loadStoredPack(ctx, packId, options);
        if (!stored) return;
        ctx.post([stored = std::move(*stored)](App& app) mutable {
            PackWizard& w = app.packWizard;
            // The title is copied out before the pack is moved away below; the toast still needs
            // it.
            const std::string title = stored.pack.title;
            // Marks the book as built with the pack's present title and author, so an export right
            // after opening uses it without another build. Must come before stored.pack is moved
            // from.
            w.builtTitle = stored.pack.title;
            w.builtAuthor = stored.pack.author;
            w.pack = std::move(stored.pack);
            w.images = std::move(stored.images);
            w.fileName = stored.fileName;
            w.file = std::move(stored.file);
            // The key belonged to a page of the pack shown before.
            w.viewPageKey.clear();
            w.step = 4;
            w.buildStatus = "Opened from the library.";
            // Opening the same pack again keeps its id, so only the new revision makes
            // wizardTotals count afresh.
            ++w.revision;
            w.showPack = true;
            app.sourceMode = 6;
            app.sendProgress = TransferProgress{TransferPhase::idle, -1.0, 0, 0, {}};
            app.toast(0, "opened pack: " + title);
        });
    });
}

void jobPackReexport(App& app, const std::string& packId, const std::string& path) {
    const BuildOptions options = app.buildOptions();
    app.startJob(JobKind::Export, "Re-export pack", [packId, options, path](JobCtx& ctx) {
        const std::optional<StoredPack> stored = loadStoredPack(ctx, packId, options);
        if (!stored) return;
        const bool ok = writeFileAtomic(path, stored->file.data);
        ctx.log(ok ? "Re-exported " + path : "Cannot write " + path);
        // Uses the stored pack's id and logs a failed write as well, as the wizard's export does.
        recordPackTransfer(ctx, packId, stored->file, localExportRecord(packId, stored->file, path, ok));
        ctx.post([ok, path](App& app) {
            app.libraryStatus = ok ? "Saved " + path : "Cannot write " + path;
            app.toast(ok ? 0 : 2, app.libraryStatus);
            jobRefreshLibrary(app);
        });
    });
}

void jobPackSendStored(App& app, const std::string& packId) {
    const std::optional<DeviceProfile> device = app.currentDevice();
    if (!device) {
        app.libraryStatus = "Add or choose a device first.";
        app.toast(1, app.libraryStatus);
        return;
    }
    const BuildOptions options = app.buildOptions();
    resetSendForPack(app);
    app.startJob(JobKind::Send, "Send pack to " + device->name, [packId, options, device = *device](JobCtx& ctx) {
        failSendOnThrow(ctx, [&] {
            const std::optional<StoredPack> stored = loadStoredPack(ctx, packId, options);
            if (!stored) {
                // resetSendForPack has already shown the send as connecting; without this the
                // display would stay there although nothing is sent.
                ctx.post([](App& app) { app.sendProgress = TransferProgress{TransferPhase::idle, -1.0, 0, 0, {}}; });
                return;
            }
            sendBody(ctx, packId, device, stored->file);
        });
    });
}

}  // namespace qb::app
