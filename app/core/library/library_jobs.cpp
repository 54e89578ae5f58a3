/*
 * Keeps the stored library and the App's view of it in step. The job bodies work on the store with
 * a JobCtx and no App, and hand what the App must change to a posted closure. Deleting and
 * clearing post a new refresh instead of editing the App's lists themselves. Counters order jobs
 * that overlap: libraryRefreshStarted and libraryRefreshShown for refreshes, sourceTicket for
 * opening an entry.
 */
#include "app/core/library/library_jobs.h"

#include <exception>
#include <set>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/preview_blocks.h"
#include "app/core/article/source_jobs.h"
#include "app/core/labels.h"
#include "app/core/library/stored_counts.h"
#include "core/helpers.h"
#include "store/library_store.h"
#include "store/pack_store.h"

namespace qb::app {

void saveToLibrary(const JobCtx& ctx, const Article& article, const OutputFile& file,
                   const std::map<std::string, std::string>* images, const std::optional<TransferRecord>& record) {
    try {
        std::optional<LibraryEntry> stored = store::loadLibraryEntry(article.id);
        LibraryEntry entry;
        if (stored) {
            // Starting from the stored entry keeps the fields that are not assigned below;
            // starting from an empty one would lose them on save.
            entry = std::move(*stored);
        } else {
            entry.savedAt = nowIso8601();
        }
        entry.article = article;
        entry.fileName = file.fileName;
        entry.lastFormat = file.format;
        entry.updatedAt = nowIso8601();
        store::saveLibraryEntry(entry, images);
        // Comes after the save, so a new article has its entry before a record refers to it; when
        // the save throws, no record is added.
        if (record) store::addTransferRecord(article.id, *record);
    } catch (const std::exception& e) {
        ctx.log(std::string("Library save failed: ") + e.what());
    }
}

void jobRefreshLibrary(App& app) {
    // The number is taken when the refresh is asked for, not when its job runs, so it tells which
    // request is newer.
    const std::int32_t ticket = ++app.libraryRefreshStarted;
    app.startJob(JobKind::Library, "Read library", [ticket](JobCtx& ctx) {
        std::vector<LibraryEntry> entries = listCountedEntries();
        std::vector<Pack> packs = listCountedPacks();
        std::map<std::string, store::PackTransfers> files;
        for (const Pack& pack : packs) files[pack.id] = store::listPackTransfers(pack.id);
        ctx.post([ticket, entries = std::move(entries), packs = std::move(packs),
                  files = std::move(files)](App& app) mutable {
            // With refreshes 4 and 5 under way and 5 installed first, libraryRefreshShown is 5 and
            // the late result of 4 is dropped; otherwise older lists would replace newer ones.
            if (ticket < app.libraryRefreshShown) return;
            app.libraryRefreshShown = ticket;
            app.libraryEntries = std::move(entries);
            app.libraryPacks = std::move(packs);
            app.libraryPackFiles = std::move(files);
            app.libraryLoaded = true;
            // Selected ids whose entry is no longer listed are dropped, so a later delete or send
            // does not act on them.
            std::set<std::string> kept;
            for (const LibraryEntry& e : app.libraryEntries) {
                if (app.librarySelection.count(e.article.id)) kept.insert(e.article.id);
            }
            app.librarySelection = std::move(kept);
        });
    });
}

void followLibraryOpen(App& app) {
    // True only on the change from closed to open; the flag is stored before the refresh starts,
    // so an open window does not start one every frame.
    const bool opened = app.libraryOpen && !app.libraryWasOpen;
    app.libraryWasOpen = app.libraryOpen;
    if (opened) jobRefreshLibrary(app);
}

void jobOpenEntry(App& app, const std::string& id) {
    // An open is a load of its own: whichever open or load started last wins.
    const std::int32_t ticket = ++app.sourceTicket;
    app.startJob(JobKind::Library, "Open library entry", [id, ticket](JobCtx& ctx) {
        std::optional<LibraryEntry> entry = loadCountedEntry(id);
        if (!entry) {
            ctx.log("Library entry is gone: " + id);
            return;
        }
        std::map<std::string, std::string> images = store::loadEntryImages(id);
        // The blocks are made before the capture below moves the article out of the entry.
        std::vector<PreviewBlock> blocks = previewBlocks(entry->article);
        postForLoad(ctx, ticket, [article = std::move(entry->article), blocks = std::move(blocks),
                                  images = std::move(images), format = entry->lastFormat](App& app) mutable {
            app.setArticle(std::move(article), std::move(blocks), std::move(images));
            app.exportFormat = static_cast<std::int32_t>(format);
            app.sourceStatus = "Opened from the library: " + app.article->title;
        });
    });
}

void jobDeleteLibraryEntries(App& app, std::vector<std::string> ids) {
    app.startJob(JobKind::Library, "Delete entries", [ids = std::move(ids)](JobCtx& ctx) {
        for (const std::string& id : ids) store::deleteLibraryEntry(id);
        ctx.log("Deleted " + countOf(static_cast<std::int64_t>(ids.size()), "library entry", "library entries") + ".");
        // The refresh is posted after the deletions, so it reads the store without these entries.
        ctx.post([](App& app) { jobRefreshLibrary(app); });
    });
}

void jobClearLibrary(App& app) {
    app.startJob(JobKind::Library, "Clear library", [](JobCtx& ctx) {
        store::clearLibrary();
        ctx.log("Library cleared.");
        ctx.post([](App& app) { jobRefreshLibrary(app); });
    });
}

}  // namespace qb::app
