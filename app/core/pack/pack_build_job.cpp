/*
 * Turns the wizard's pack into a finished book in a background job. jobPackBuild copies what the
 * job needs out of the App, and buildBody works on that copy: it fetches pages, then pictures,
 * builds the book, stores the pack and hands over the result. The job changes the wizard through
 * closures given to ctx.post, which replace its pack only while the id still matches. The progress
 * value runs up to 0.6 for pages and towards 0.9 for pictures, and is set to 0.92 before the book
 * is built.
 */
#include "app/core/pack/pack_build_job.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/left_out_images.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "app/core/pack/pack_extract_options.h"
#include "app/core/pack/pack_images.h"
#include "core/work_cancel.h"
#include "output/pack_epub.h"
#include "spider/pack_fetch.h"
#include "spider/pack_rebuild.h"
#include "store/pack_store.h"

namespace qb::app {

namespace {

const char* const kCancelled = "Cancelled. Fetched pages are kept. Click \"build pack\" to continue.";

// What jobPackBuild takes from the App.
struct BuildCopies {
    Pack pack;
    ExtractOptions extract;
    BuildOptions options;
    // When false, savePack gets a null image map instead of the pictures.
    bool cacheImages = true;
    PackBookMaker makeBook;
};

// A closure that runs only while the wizard holds the pack of that id.
template <class Fn>
void postToPack(const JobCtx& ctx, std::string packId, Fn fn) {
    // The id is tested when the closure runs, not when it is posted, since the wizard's pack may
    // have been replaced or dropped in between. So fn can use w.pack without a check of its own.
    ctx.post([packId = std::move(packId), fn = std::move(fn)](App& app) mutable {
        PackWizard& w = app.packWizard;
        if (w.pack && w.pack->id == packId) fn(w);
    });
}

// The status of the build; the fetched pack so far replaces the wizard's one of the same id,
// keeping the title and author the user has there now.
void postBuildStatus(const JobCtx& ctx, const Pack& fetched, const std::string& text, bool error) {
    // The closure holds its own copy of the pack, so the job can go on changing its pack while
    // this one waits to run.
    ctx.post([pack = fetched, text, error](App& app) mutable {
        PackWizard& w = app.packWizard;
        if (w.pack && w.pack->id == pack.id) {
            pack.title = w.pack->title;
            pack.author = w.pack->author;
            w.pack = std::move(pack);
            ++w.revision;
        }
        // Outside the id check: the status and the toast appear even when the wizard now holds
        // another pack.
        w.buildStatus = text;
        if (error) app.toast(2, text);
    });
}

// The fetch reports: page states by key (the reports name pages by title only), the line,
// the bar and the issues.
spider::ProgressCallback fetchProgress(const JobCtx& ctx, const Pack& pack) {
    // Shared by pointer, so that copies of the callback compare against one and the same count.
    auto lastDone = std::make_shared<int>(0);
    auto order = std::make_shared<const std::vector<std::string>>(fetchOrder(pack));
    return [ctx, lastDone, order, packId = pack.id](const PackProgress& p) {
        std::string error;
        // Searched from the back, so of several issues with the same title the last one in the
        // list gives the reason.
        for (auto it = p.issues.rbegin(); it != p.issues.rend(); ++it) {
            if (it->title == p.item) {
                error = it->reason;
                break;
            }
        }
        // A report whose count has risen is about the page just finished; one with an unchanged
        // count is about the page now being fetched.
        const bool finished = p.done > *lastDone;
        const PackPageState state =
            finished ? (error.empty() ? PackPageState::done : PackPageState::failed) : PackPageState::fetching;
        *lastDone = p.done;
        std::string key;
        // When done rises from 2 to 3, the report is about the third page, index 2 in the order.
        // The next report, still at 3, is about the fourth, index 3.
        const int index = finished ? p.done - 1 : p.done;
        if (!p.item.empty() && index >= 0 && index < static_cast<int>(order->size())) key = (*order)[index];
        // A total of 0 would divide by zero. Otherwise 5 pages of 10 give 0.3, half of the pages'
        // share of the bar.
        const float fraction = p.total == 0 ? 0.0f : 0.6f * static_cast<float>(p.done) / static_cast<float>(p.total);
        ctx.ctl->progress.exchange(fraction);
        postToPack(ctx, packId,
                   [line = packProgressLine("Pages", p), fraction, issues = p.issues, key, state,
                    error](PackWizard& w) {
                       w.buildStatus = line;
                       w.buildFraction = fraction;
                       w.issues = issues;
                       // Without a key (no item, or an index outside the order) only the line, the
                       // bar and the issues change.
                       if (key.empty()) return;
                       for (PackPage& page : w.pack->pages) {
                           if (page.candidate.key != key || !page.candidate.selected) continue;
                           page.state = state;
                           page.error = error;
                       }
                       ++w.revision;
                   });
    };
}

// The first images of every fetched page, with the page on the status line, into the spool.
std::vector<LeftOutImage> fetchImagesOfPages(const JobCtx& ctx, const Pack& pack, extract::PictureSpool& spool,
                                             const extract::InlinePictures& inlinePictures) {
    return fetchPackImages(
        pack, spool, &ctx.cancelled,
        [&ctx, &pack](int k, int n, const Article& article) {
            postToPack(ctx, pack.id,
                       [line = "Images: page " + std::to_string(k) + " / " + std::to_string(n) + " - " +
                               article.title](PackWizard& w) { w.buildStatus = line; });
            // This runs only inside the loop over the pages, so n is above zero here. As k starts
            // at 0, four pages move the bar through 0.6, 0.675, 0.75 and 0.825.
            ctx.ctl->progress.exchange(0.6f + 0.3f * static_cast<float>(k) / static_cast<float>(n));
        },
        &inlinePictures);
}

// Runs the stages in order. Each early return first posts the pack with a status; nothing has been
// stored by then, and the wizard's earlier book file is left as it was.
void buildBody(JobCtx& ctx, BuildCopies& c) {
    // Made before the pack is moved into the fetch, because the callback takes its key order and
    // id from it.
    const spider::ProgressCallback progress = fetchProgress(ctx, c.pack);
    Pack pack = spider::fetchPackPages(std::move(c.pack), c.extract, progress, ctx.cancelFlag());
    const auto done = std::count_if(pack.pages.begin(), pack.pages.end(),
                                    [](const PackPage& p) { return p.state == PackPageState::done; });
    // Tested before the count, so that a build stopped ahead of its first page reads as cancelled
    // and not as failed.
    if (ctx.cancelled()) {
        postBuildStatus(ctx, pack, kCancelled, false);
        return;
    }
    if (done == 0) {
        postBuildStatus(ctx, pack, "Build failed: no page could be fetched. Look at the errors, then try again.", true);
        return;
    }
    // Hands the fetched pages to the wizard before the picture stage starts.
    postBuildStatus(ctx, pack, "Pages done.", false);

    // The pictures wait on disk until the book has re-encoded them; inline ones leave the pages
    // meanwhile and are back in them before the pack leaves the job.
    std::optional<extract::PictureSpool> spool;
    std::optional<extract::InlinePictures> inlinePictures;
    // Ends the job with the status, the pack's pages as they were fetched.
    const auto stop = [&ctx, &pack, &inlinePictures](const std::string& text, bool error) {
        // Has to come before the post, which copies the pack: the wizard's pages would otherwise
        // keep the replaced picture sources.
        if (inlinePictures) putBackInlinePictures(pack, *inlinePictures);
        postBuildStatus(ctx, pack, text, error);
    };
    std::vector<LeftOutImage> failures;
    try {
        if (c.options.includeImages && pack.limits.maxImagesPerArticle > 0) {
            // The inline pictures are set up before the spool, so if the spool throws a
            // system_error, stop can still put them back.
            takeOutInlinePictures(pack, inlinePictures.emplace());
            failures = fetchImagesOfPages(ctx, pack, spool.emplace(), *inlinePictures);
        }
    } catch (const std::system_error& e) {
        stop(std::string("Build failed: ") + e.what(), true);
        return;
    }
    // A cancelled picture fetch returns normally with what it has so far, so the flag must be
    // asked again here.
    if (ctx.cancelled()) {
        stop(kCancelled, false);
        return;
    }
    ctx.ctl->progress.exchange(0.92f);

    OutputFile file;
    try {
        const WorkCancelScope scope(ctx.cancelled);
        // The picture reader refers to the spool, which therefore has to outlive the build; it
        // lives until this function ends.
        file = buildPack(ctx, pack, c.options, spool ? packImageBytes(*spool) : output::PackImageBytes(), c.makeBook);
    } catch (const WorkCancelled&) {
        // Caught ahead of std::exception, so a stop in the middle of the build ends as a cancel,
        // without the error toast.
        stop(kCancelled, false);
        return;
    } catch (const std::exception& e) {
        stop(std::string("Build failed: ") + e.what(), true);
        return;
    }
    const auto shown = [&inlinePictures](const std::string& source) {
        return inlinePictures ? inlinePictures->original(source) : source;
    };
    // Made before the inline pictures go back, while the pages and the failures still name
    // pictures by the same replaced sources. The shown function supplies the original source for
    // the text.
    const std::vector<std::string> leftOut =
        leftOutImageLines(donePageArticles(pack), failures, file.leftOutImages, shown);
    for (LeftOutImage& image : file.leftOutImages) image.source = shown(image.source);
    if (inlinePictures) putBackInlinePictures(pack, *inlinePictures);
    // The wizard keeps the pack's pictures to build its book again.
    std::map<std::string, std::string> images =
        spool ? spooledImages(*spool, inlinePictures ? &*inlinePictures : nullptr) : std::map<std::string, std::string>();
    try {
        // Must precede the moves into the closure below, which take the pack and the images away.
        store::savePack(pack, c.cacheImages ? &images : nullptr);
        store::addPackTransfer(pack.id, file.fileName, std::nullopt);
    } catch (const std::exception& e) {
        // A store failure ends here with a log line; the built book still goes to the wizard.
        ctx.log(std::string("Could not save the pack to the library: ") + e.what());
    }
    const std::string message = "Built " + file.fileName + " (" + formatBytes(file.data.size()) + "), " +
                                countOf(done, "article", "articles") + ", " +
                                countOf(file.imageCount, "image", "images") + ".";
    ctx.log("Pack: " + message);
    for (const auto& line : leftOut) ctx.log("Warning: " + line);
    ctx.post([pack = std::move(pack), file = std::move(file), images = std::move(images),
              message](App& app) mutable {
        PackWizard& w = app.packWizard;
        // With another pack in the wizard the result is not shown; the store calls above have
        // already run regardless.
        if (!w.pack || w.pack->id != pack.id) return;
        // The book was made with the title and author from the start of the job. They are kept
        // apart from the pack's own, which the user may have edited since.
        w.builtTitle = pack.title;
        w.builtAuthor = pack.author;
        pack.title = w.pack->title;
        pack.author = w.pack->author;
        w.pack = std::move(pack);
        // Copied before the file is moved, as the toast still needs the name.
        const std::string name = file.fileName;
        w.file = std::move(file);
        w.images = std::move(images);
        w.buildStatus = message;
        ++w.revision;
        w.buildFraction = 1.0f;
        w.step = 4;
        w.showPack = true;
        app.toast(0, "pack ready: " + name);
        if (app.libraryOpen) jobRefreshLibrary(app);
    });
}

}  // namespace

std::vector<std::string> fetchOrder(const Pack& pack) {
    std::vector<std::string> keys;
    auto wanted = [](const PackPage& p) {
        // A page marked done but without an article counts as not fetched. With pages A (done), B
        // and root R, all selected, the result is R, B.
        return p.candidate.selected && !(p.state == PackPageState::done && p.article);
    };
    const auto root = std::find_if(pack.pages.begin(), pack.pages.end(),
                                   [&](const PackPage& p) { return p.candidate.key == pack.rootKey; });
    if (root != pack.pages.end() && wanted(*root)) keys.push_back(root->candidate.key);
    // The root is passed over here so that its key cannot appear twice.
    for (auto it = pack.pages.begin(); it != pack.pages.end(); ++it)
        if (it != root && wanted(*it)) keys.push_back(it->candidate.key);
    return keys;
}

OutputFile buildPack(const JobCtx& ctx, Pack& pack, const BuildOptions& options, const output::PackImageBytes& images,
                     const PackBookMaker& makeBook) {
    spider::PackRewrite rewritten = spider::rebuildPackPages(pack.pages, pack.kind);
    // The pack takes the rewritten pages before the book is made, so the caller sees them even
    // when makeBook throws.
    pack.pages = std::move(rewritten.pages);
    pack.externalLinks = std::move(rewritten.externalLinks);
    const output::PackProgressFn progress = [ctx, packId = pack.id](const PackProgress& p) {
        postToPack(ctx, packId, [line = packProgressLine("Building", p)](PackWizard& w) { w.buildStatus = line; });
    };
    // With images switched off the builder gets an empty reader, whatever the caller passed in.
    return makeBook(pack, options, options.includeImages ? images : output::PackImageBytes(), progress);
}

void jobPackBuild(App& app) {
    PackWizard& w = app.packWizard;
    if (!w.pack) return;
    BuildCopies c;
    // From here on the job has its own pack and options, so later edits in the wizard or the
    // settings do not reach a running build.
    c.pack = *w.pack;
    if (std::none_of(c.pack.pages.begin(), c.pack.pages.end(),
                     [](const PackPage& p) { return p.candidate.selected; })) {
        app.toast(1, "Select at least one page in step 3.");
        return;
    }
    c.extract = packExtractOptions(app.settings, c.pack.limits);
    c.options = app.buildOptions();
    c.cacheImages = app.settings.cacheImages;
    c.makeBook = app.makePackBook;
    // Cleared only past the refusals above, so a refused build leaves the last status and issues
    // on view.
    w.issues.clear();
    w.buildStatus = "Starting...";
    w.buildFraction = 0.0f;
    const std::string name = "Build " + c.pack.title;
    // The closure is mutable because buildBody moves the pack out of the copies.
    app.startJob(JobKind::Pack, name, [c = std::move(c)](JobCtx& ctx) mutable { buildBody(ctx, c); });
}

}  // namespace qb::app
