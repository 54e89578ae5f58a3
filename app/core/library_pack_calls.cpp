/*
 * Opens, re-exports and sends packs from the library. The three jobs start with loadStoredBook,
 * which loads the pack and builds its EPUB anew, and stop if the pack is gone. Opening moves the
 * result into the pack wizard; re-exporting writes it to a path; sending passes it to the current
 * device. The last two store a transfer record through recordTransfer before they post their
 * result.
 */
#include "app/core/library_pack_calls.h"

#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "app/core/app.h"
#include "app/core/library_jobs.h"
#include "app/core/send_jobs.h"
#include "core/helpers.h"
#include "output/pack_epub.h"
#include "spider/pack_rewrite.h"
#include "store/pack_store.h"

namespace qb::app {

namespace {

// A pack with what was loaded or built for it. fileName is the stored name and may be empty, while
// file.fileName then keeps the name the builder gave.
struct StoredBook {
    Pack pack;
    std::map<std::string, std::string> images;
    OutputFile file;
    std::string fileName;
};

// The stored pack with its book built now from its pages and stored images; its stored file
// name when it has one.
std::optional<StoredBook> loadStoredBook(const JobCtx& ctx, const std::string& id, const BuildOptions& options) {
    std::optional<Pack> pack = store::loadPack(id);
    if (!pack) {
        ctx.log("The pack is not in the library: " + id);
        return std::nullopt;
    }
    StoredBook out;
    out.images = store::loadPackImages(id);
    out.fileName = store::listPackTransfers(id).fileName;
    // The pages are rewritten before the build, and the results replace the pack's pages and
    // external links, so the book and the returned pack hold the same rewritten content.
    spider::PackRewrite rewritten = spider::rewritePackPages(pack->pages, pack->kind);
    pack->pages = std::move(rewritten.pages);
    pack->externalLinks = std::move(rewritten.externalLinks);
    out.file = output::buildPackEpub(*pack, options, out.images, [](const PackProgress&) {});
    // A stored name wins over the builder's, so the pack keeps its file name from one build to the
    // next.
    if (!out.fileName.empty()) out.file.fileName = out.fileName;
    // Moved only now, because the build above still reads the pack.
    out.pack = std::move(*pack);
    return out;
}

void recordTransfer(const JobCtx& ctx, const std::string& id, const OutputFile& file, const TransferRecord& record) {
    try {
        store::addPackTransfer(id, file.fileName, record);
    } catch (const std::exception& e) {
        // The failure is logged and goes no further, so the caller still reports the export or
        // send that has already taken place.
        ctx.log(std::string("Pack library update failed: ") + e.what());
    }
}

}  // namespace

void openStoredPack(App& app, const std::string& id) {
    app.startJob(JobKind::Library, "Open pack", [id, options = app.buildOptions()](JobCtx& ctx) {
        std::optional<StoredBook> stored = loadStoredBook(ctx, id, options);
        // The reason has already been logged by loadStoredBook, and the wizard keeps what it held.
        if (!stored) return;
        ctx.post([stored = std::move(*stored)](App& app) mutable {
            PackWizard& w = app.packWizard;
            // Title and author are copied before the next lines move the pack away. For the same
            // reason the toast below reads the title from the wizard's pack.
            w.builtTitle = stored.pack.title;
            w.builtAuthor = stored.pack.author;
            w.pack = std::move(stored.pack);
            w.images = std::move(stored.images);
            w.fileName = stored.fileName;
            w.file = std::move(stored.file);
            w.viewKey.clear();
            w.step = 4;
            w.buildStatus = "Opened from the library.";
            ++app.packRevision;
            app.showPack = true;
            app.sourceMode = 6;
            app.toast(0, "opened pack: " + w.pack->title);
        });
    });
}

void reexportStoredPack(App& app, const std::string& id, const std::string& path) {
    app.startJob(JobKind::Export, "Re-export pack", [id, options = app.buildOptions(), path](JobCtx& ctx) {
        std::optional<StoredBook> stored = loadStoredBook(ctx, id, options);
        if (!stored) return;
        // A failed write does not end the job: it is recorded with ok false and an error text,
        // then shown in the status.
        const bool ok = writeFileAtomic(path, stored->file.data);
        ctx.log(ok ? "Re-exported " + path : "Cannot write " + path);
        TransferRecord record;
        record.id = newUuid();
        record.articleId = id;
        record.deviceName = "Local export";
        record.method = TransportMethod::folder;
        record.format = OutputFormat::epub;
        record.fileName = path;
        record.bytes = stored->file.data.size();
        record.ok = ok;
        record.error = ok ? "" : "Cannot write the file.";
        record.at = nowIso8601();
        recordTransfer(ctx, id, stored->file, record);
        ctx.post([ok, path](App& app) {
            app.libraryStatus = (ok ? "Saved " : "Cannot write ") + path;
            app.toast(ok ? 0 : 2, app.libraryStatus);
            jobRefreshLibrary(app);
        });
    });
}

void sendStoredPack(App& app, const std::string& id) {
    // The device is copied, so the job sends to the one chosen now even if the current device
    // changes while the book is being built.
    const std::optional<DeviceProfile> device = app.currentDevice();
    if (!device) {
        app.libraryStatus = "Add or choose a device first.";
        app.toast(1, app.libraryStatus);
        return;
    }
    app.lastVoduZiror.reset();
    // Set before the job starts, because loading and building the pack come before the transfer
    // and the user would otherwise see the progress of an earlier send.
    app.sendProgress = TransferProgress{TransferPhase::connecting, -1.0, 0, 0, "Preparing the pack"};
    app.startJob(JobKind::Send, "Send pack to " + device->name,
                 [id, options = app.buildOptions(), device = *device](JobCtx& ctx) {
                     std::optional<StoredBook> stored = loadStoredBook(ctx, id, options);
                     if (!stored) return;
                     const TransferResult result = sendWithProgress(ctx, device, stored->file);
                     // The attempt is recorded whether it succeeded or failed, and before the
                     // result is posted to the App.
                     recordTransfer(ctx, id, stored->file, makeTransferRecord(id, device, stored->file, result));
                     postSendResult(ctx, result, stored->file.fileName, device.name);
                 });
}

}  // namespace qb::app
