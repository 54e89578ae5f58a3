/*
 * Renders stored entries again and delivers them as a file, as a series of sends or as one bound
 * book. The public functions copy the build options, and where needed the file-name settings and
 * the device, into the job, so later changes in the App do not reach a running job. The bodies
 * load entries through loadCountedEntry, render under a WorkCancelScope and post a closure that
 * sets the status texts. Re-exports and sends also go through saveToLibrary, which stores the
 * transfer record, and then refresh the library; a bundle leaves the entries as they were.
 */
#include "app/core/library/library_output_jobs.h"

#include <algorithm>
#include <exception>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/left_out_images.h"
#include "app/core/article/render_output.h"
#include "app/core/devices/send_jobs.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/stored_counts.h"
#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/pictures/image_budget.h"
#include "net/transport_registry.h"
#include "output/epub_bundle.h"
#include "output/file_names.h"
#include "store/library_store.h"

namespace qb::app {

namespace {

using ImageMap = std::map<std::string, std::string>;

// A stored entry rendered in the format, named by the file-name template; the rendering stops
// with WorkCancelled once the job is cancelled.
OutputFile renderEntry(const JobCtx& ctx, const LibraryEntry& entry, OutputFormat format, const BuildOptions& options,
                       const FilenameSettings& filename) {
    const WorkCancelScope scope(ctx.cancelled);
    OutputFile file = renderOutput(entry.article, format, options, store::loadEntryImages(entry.article.id));
    // Replaces the name that came with the rendered file, so exports and sends follow the same
    // template.
    file.fileName = output::expandFilenameTemplate(entry.article, format, filename);
    return file;
}

// A file written on this computer, recorded as a transfer to "Local export".
TransferRecord reexportRecord(const std::string& id, OutputFormat format, const std::string& path,
                              std::uint64_t bytes, bool ok) {
    TransferRecord record;
    record.id = newUuid();
    record.articleId = id;
    record.deviceName = "Local export";
    record.method = TransportMethod::folder;
    record.format = format;
    record.fileName = path;
    record.bytes = bytes;
    record.ok = ok;
    record.at = nowIso8601();
    return record;
}

// One entry of a multi-send: rendered in its own last format and sent. Whatever happens to it
// comes back as the result; only a failure to render makes no file (file stays empty).
TransferResult sendEntry(const JobCtx& ctx, const LibraryEntry& entry, const DeviceProfile& device,
                         const BuildOptions& options, const FilenameSettings& filename, OutputFile& file) {
    try {
        file = renderEntry(ctx, entry, entry.lastFormat, options, filename);
    } catch (const WorkCancelled&) {
        // saveToLibrary copies the file's format and name into the entry even after a failed
        // attempt. Filling them from the entry keeps its stored values; an empty OutputFile would
        // overwrite them.
        file.format = entry.lastFormat;
        file.fileName = entry.fileName;
        return cancelledTransfer();
    } catch (const std::exception& e) {
        file.format = entry.lastFormat;
        file.fileName = entry.fileName;
        return failedTransfer(TransferErrorKind::unknown, std::string("Cannot build the file: ") + e.what());
    }
    ctx.log("Send " + file.fileName + " to " + device.name);
    // A cancel that came while the file was being built never reaches the device.
    if (ctx.cancelled()) return cancelledTransfer();
    // The progress inside one transfer is not shown, because the job's progress counts finished
    // entries. The cancel flag is still passed on, so the transport can see a cancel during the
    // send.
    const auto ignore = [](const TransferProgress&) {};
    return net::transportFor(static_cast<int>(device.method)).send(device, file, ignore, ctx.cancelFlag());
}

// The outcome of a multi-send. total is the number of ids asked for, so entries that are gone or
// were not reached count in it: 5 ids with a cancel after 3 good sends give "Sent 3 of 5."
// lastError keeps the latest failure and replaces earlier ones.
struct SendTally {
    std::int32_t sent = 0;
    std::uint64_t total = 0;
    std::optional<TransferError> lastError;
};

void sendEntriesBody(const JobCtx& ctx, const std::vector<std::string>& ids, const BuildOptions& options,
                     const FilenameSettings& filename, const DeviceProfile& device) {
    SendTally tally;
    tally.total = ids.size();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Leaves the loop, not the function, so the tally of what was already sent is still
        // posted.
        if (ctx.cancelled()) break;
        const std::optional<LibraryEntry> entry = loadCountedEntry(ids[i]);
        // An entry deleted since the ids were chosen is passed over without a record.
        if (!entry) continue;
        OutputFile file;
        const TransferResult result = sendEntry(ctx, *entry, device, options, filename, file);
        // Uses the position in ids, not the number sent: the second of 4 ids sets 0.5 whether its
        // send worked or failed.
        ctx.ctl->progress.exchange(static_cast<float>(i + 1) / static_cast<float>(ids.size()));
        const TransferRecord record = makeTransferRecord(entry->article.id, device, file, result);
        // The null image map leaves the stored pictures alone. The record is saved for failed
        // sends as well, before the result is logged.
        saveToLibrary(ctx, entry->article, file, nullptr, record);
        if (result.ok) {
            ++tally.sent;
            ctx.log("Sent " + result.remotePath);
        } else {
            tally.lastError = result.error;
            ctx.log("Failed: " + record.error);
        }
    }
    ctx.post([tally = std::move(tally), method = device.method](App& app) {
        app.libraryStatus = "Sent " + std::to_string(tally.sent) + " of " + std::to_string(tally.total) + ".";
        // Without a failure the App's error and method stay untouched; jobSendEntries has already
        // cleared the error.
        if (tally.lastError) {
            app.lastVoduZiror = tally.lastError;
            app.lastSendMethod = method;
        }
        jobRefreshLibrary(app);
    });
}

// Works in three steps: load the articles, build the book while pictures are fetched per chapter
// through imagesOf, then write the file and log the pictures left out.
void bundleBody(const JobCtx& ctx, const std::vector<std::string>& ids, const std::string& title,
                const BuildOptions& options, const std::string& path) {
    std::vector<Article> articles;
    std::vector<std::string> entryIds;
    for (const std::string& id : ids) {
        if (ctx.cancelled()) return;
        std::optional<LibraryEntry> entry = loadCountedEntry(id);
        if (!entry) continue;
        articles.push_back(std::move(entry->article));
        // Pushed together with the article and skipped together with it, so articles[k] and
        // entryIds[k] belong to the same entry. imagesOf finds the pictures of chapter k by that
        // index.
        entryIds.push_back(id);
    }
    // Ids given as c, b, a, newest first, become chapters a, b, c. Both lists must be reversed, or
    // chapters would get the pictures of other articles.
    std::reverse(articles.begin(), articles.end());
    std::reverse(entryIds.begin(), entryIds.end());
    // Each article's stored pictures are read when its chapter is made and let go after it: they
    // are held as in the article's own book, and the bundle counts its pictures as one book.
    extract::ImageLimits unlimitedCount;
    // Lifts the limit on the number of pictures, so the budget made anew for each article applies
    // the byte limit.
    unlimitedCount.images = SIZE_MAX;
    extract::ImageLimits countOnly;
    // The opposite case: bytes are unlimited and the number of pictures is what bookCount limits.
    // One bookCount serves all chapters, so the number runs over the whole book.
    countOnly.heldBytes = UINT64_MAX;
    extract::BookImageBudget bookCount(countOnly);
    std::set<std::string> counted;
    std::vector<LeftOutImage> notKept;
    // The lambda refers to the locals above, which must therefore outlive imagesOf, and it changes
    // bookCount, counted and notKept on its calls.
    const output::ArticleImages imagesOf([&](std::size_t k) {
        ImageMap stored = store::loadEntryImages(entryIds[k]);
        extract::BookImageBudget articleBytes(unlimitedCount);
        for (LeftOutImage& image : articleBytes.keep(stored)) notKept.push_back(std::move(image));
        // If the first article brings pictures a and b and the second b and c, only c is offered
        // to bookCount the second time. Empty strings stand in for the picture bytes, since this
        // budget does not limit them.
        ImageMap fresh;  // sources no earlier article brought
        for (const auto& [source, bytes] : stored)
            if (counted.count(source) == 0) fresh.emplace(source, std::string());
        for (LeftOutImage& image : bookCount.keep(fresh)) {
            // fresh is a separate map, so a picture refused there must be taken out of stored as
            // well, or it would still go into the chapter.
            stored.erase(image.source);
            notKept.push_back(std::move(image));
        }
        for (const auto& [source, none] : fresh) counted.insert(source);
        return std::make_shared<const ImageMap>(std::move(stored));
    });
    OutputFile book;
    try {
        const WorkCancelScope scope(ctx.cancelled);
        book = output::buildBundleEpub(articles, title, "", options, imagesOf);
    } catch (const WorkCancelled&) {
        // Returns before writeFileAtomic, so a build that was cancelled leaves the path untouched.
        return ctx.post([](App& app) { app.exportStatus = app.libraryStatus = "Cancelled."; });
    }
    const bool ok = writeFileAtomic(path, book.data);
    ctx.log(ok ? "Bundle written: " + path + " (" + formatBytes(book.data.size()) + ")." : "Cannot write " + path);
    // With pictures turned off their absence is expected, so no warnings are logged.
    if (options.includeImages) {
        // The pointers refer into articles, which must not grow or be reordered while listed is in
        // use.
        std::vector<const Article*> listed;
        for (const Article& article : articles) listed.push_back(&article);
        for (const std::string& line : leftOutImageLines(listed, notKept, book.leftOutImages))
            ctx.log("Warning: " + line);
    }
    ctx.post([ok, path](App& app) {
        app.exportStatus = (ok ? "Bundle saved: " : "Cannot write ") + path;
        app.libraryStatus = app.exportStatus;
    });
}

}  // namespace

void jobReexport(App& app, const std::string& id, OutputFormat format, const std::string& path) {
    app.startJob(JobKind::Export, "Re-export",
                 [id, format, options = app.buildOptions(), filename = app.settings.filename, path](JobCtx& ctx) {
                     std::optional<LibraryEntry> entry = loadCountedEntry(id);
                     if (!entry) return;
                     OutputFile file;
                     try {
                         file = renderEntry(ctx, *entry, format, options, filename);
                     } catch (const WorkCancelled&) {
                         // A cancelled rendering ends here, with no file written and no transfer
                         // recorded.
                         return ctx.post([](App& app) { app.libraryStatus = "Cancelled."; });
                     }
                     const bool ok = writeFileAtomic(path, file.data);
                     ctx.log(ok ? "Re-exported " + path : "Cannot write " + path);
                     // A failed write is recorded too, with ok false. The entry's file name and
                     // last format become those of the new file, and its stored pictures stay.
                     saveToLibrary(ctx, entry->article, file, nullptr,
                                   reexportRecord(id, format, path, file.data.size(), ok));
                     ctx.post([ok, path](App& app) {
                         app.libraryStatus = (ok ? "Saved " : "Cannot write ") + path;
                         jobRefreshLibrary(app);
                     });
                 });
}

void jobSendEntries(App& app, std::vector<std::string> ids) {
    const std::optional<DeviceProfile> device = app.currentDevice();
    if (!device) {
        app.libraryStatus = "Add or choose a device first.";
        return;
    }
    // Clears the error of an earlier send, since the closure posted at the end sets one only when
    // an entry failed.
    app.lastVoduZiror.reset();
    // Built before ids is moved into the job, after which its size can no longer be relied on.
    const std::string name = "Send " + std::to_string(ids.size()) + " to " + device->name;
    app.startJob(JobKind::Send, name,
                 [ids = std::move(ids), options = app.buildOptions(), filename = app.settings.filename,
                  device = *device](JobCtx& ctx) { sendEntriesBody(ctx, ids, options, filename, device); });
}

void jobBundle(App& app, std::vector<std::string> ids, const std::string& title, const std::string& path) {
    const std::string name = "Bundle " + countOf(static_cast<std::int64_t>(ids.size()), "article", "articles");
    app.startJob(JobKind::Export, name,
                 [ids = std::move(ids), title, options = app.buildOptions(), path](JobCtx& ctx) {
                     bundleBody(ctx, ids, title, options, path);
                 });
}

}  // namespace qb::app
