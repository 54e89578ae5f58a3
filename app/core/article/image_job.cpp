#include "app/core/article/image_job.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/article_book.h"
#include "app/core/article/render_output.h"
#include "app/core/labels.h"
#include "core/work_cancel.h"

namespace qb::app {

namespace {

// Tells the window, while the job fetches, how many of the article's pictures have come: the
// job's progress bar moves with each source done with, and the count reaches the App in a
// closure of which at most one waits at a time, so updates go at the pump's pace, never pile up
// and never wait for the user-interface thread.
class ArrivalNotice {
public:
    ArrivalNotice(const JobCtx& ctx, std::string articleId, std::size_t known)
        : ctx_(ctx), articleId_(std::move(articleId)), known_(known), state_(std::make_shared<State>()) {}

    // From the fetch's workers, one call at a time.
    void operator()(const extract::ImageFetchProgress& p) const {
        if (p.total != 0) ctx_.ctl->progress.exchange(static_cast<float>(p.tried) / static_cast<float>(p.total));
        tell(p.arrived);
    }

    void tell(std::size_t arrived) const {
        state_->arrived.store(static_cast<std::int32_t>(known_ + arrived));
        if (state_->waiting.exchange(true)) return;  // the waiting closure reads the newest count
        ctx_.post([state = state_, id = articleId_, job = ctx_.ctl->id](App& app) {
            state->waiting.store(false);
            if (!app.article || app.article->id != id) return;
            app.imagesArrived = state->arrived.load();
            app.imagesFetchJob = job;
        });
    }

private:
    struct State {
        std::atomic<std::int32_t> arrived{0};
        std::atomic<bool> waiting{false};
    };
    JobCtx ctx_;
    std::string articleId_;
    std::size_t known_;
    std::shared_ptr<State> state_;
};

// The article's distinct image sources the map already holds.
std::size_t sourcesAtHand(const Article& article, const std::map<std::string, std::string>& images) {
    std::set<std::string_view> held;
    for (const ArticleImage& image : article.images)
        if (images.count(image.src) != 0) held.insert(image.src);
    return held.size();
}

// The article's distinct image sources the map lacks.
std::size_t sourcesMissing(const Article& article, const std::map<std::string, std::string>& images) {
    std::set<std::string_view> missing;
    for (const ArticleImage& image : article.images)
        if (!image.src.empty() && images.count(image.src) == 0) missing.insert(image.src);
    return missing.size();
}

// What the map holds of the article's pictures, for a count that made no book.
ImageTally mapTally(const Article& article, const std::map<std::string, std::string>& images) {
    ImageTally tally;
    tally.held = static_cast<std::int32_t>(sourcesAtHand(article, images));
    tally.listed = static_cast<std::int32_t>(article.images.size());
    return tally;
}

// For the current article: the pictures a job has join the map (those already there, stored
// ones, win over fetched copies) with the figures that count them; ready: every one was tried.
void adoptImages(App& app, std::map<std::string, std::string>& images, std::optional<ImageTally> tally,
                 std::optional<std::vector<LeftOutImage>> notFetched, bool ready) {
    app.images.merge(images);
    app.imagesReady = ready || hasEveryImage(*app.article, app.images);
    if (tally) app.imagesArrived = tally->held;
    app.imageTally = std::move(tally);
    if (notFetched) app.imagesNotFetched = std::move(*notFetched);
}

void postImages(const JobCtx& ctx, const std::string& id, std::map<std::string, std::string> images, ImageTally tally,
                std::optional<std::vector<LeftOutImage>> notFetched, bool ready) {
    ctx.post([id, images = std::move(images), tally = std::move(tally), notFetched = std::move(notFetched),
              ready](App& app) mutable {
        if (app.article && app.article->id == id) adoptImages(app, images, std::move(tally), std::move(notFetched), ready);
    });
}

void logTally(const JobCtx& ctx, const ImageTally& tally) {
    ctx.log("Images: " + std::to_string(tally.held) + " of " + std::to_string(tally.listed) + " loaded.");
}

}  // namespace

std::vector<LeftOutImage> fetchMissingImages(const JobCtx& ctx, const Article& article,
                                             std::map<std::string, std::string>& images) {
    const ArrivalNotice notice(ctx, article.id, sourcesAtHand(article, images));
    // The progress bar is there from the start of a fetch.
    if (sourcesMissing(article, images) > 0) ctx.ctl->progress.store(0.0f);
    notice.tell(0);
    return addMissingImages(article, images, &ctx.cancelled, std::cref(notice));
}

void keepImagesOnCancel(const JobCtx& ctx, const Article& article, const std::map<std::string, std::string>& images) {
    const ImageTally tally = mapTally(article, images);
    ctx.log("Images: cancelled; " + std::to_string(tally.held) + " of " + std::to_string(tally.listed) + " loaded, " +
            std::to_string(sourcesMissing(article, images)) + " left out.");
    postImages(ctx, article.id, images, tally, std::nullopt, false);
}

void keepFetchedImages(const JobCtx& ctx, const Article& article, const std::map<std::string, std::string>& images,
                       const std::vector<LeftOutImage>& notFetched, const OutputFile& file) {
    ImageTally tally = formatHoldsImages(file.format) ? tallyImages(article, notFetched, file) : mapTally(article, images);
    logTally(ctx, tally);
    postImages(ctx, article.id, images, std::move(tally), notFetched, true);
}

void logLeftOutImages(const JobCtx& ctx, const Article& article, const std::vector<LeftOutImage>& notFetched,
                      const OutputFile& file) {
    if (!formatHoldsImages(file.format)) return;
    for (const std::string& line : tallyImages(article, notFetched, file).leftOut) ctx.log("Warning: " + line);
}

void jobImages(App& app) {
    if (!app.article) return;
    const Article copy = *app.article;
    std::map<std::string, std::string> known = app.images;
    const BuildOptions options = app.buildOptions();
    const std::int32_t revision = app.articleRevision;
    const std::size_t heldAtStart = known.size();
    const std::string name = (hasEveryImage(copy, known) ? "Count " : "Fetch ") +
                             countOf(static_cast<std::int64_t>(copy.images.size()), "image", "images");
    app.startJob(JobKind::Images, name, [copy, known = std::move(known), options, revision, heldAtStart,
                                         render = app.articleBook.render](JobCtx& ctx) mutable {
        std::vector<LeftOutImage> notFetched = fetchMissingImages(ctx, copy, known);
        // A cancelled count of pictures all at hand before changes nothing.
        const auto cancelled = [&] {
            if (known.size() > heldAtStart || !hasEveryImage(copy, known)) keepImagesOnCancel(ctx, copy, known);
        };
        if (ctx.cancelled()) return cancelled();
        // The book these pictures make tells which of them it holds, as the command line's does;
        // the export and a send write it while the article stays as it is.
        std::optional<ImageTally> tally;
        std::shared_ptr<const OutputFile> book;
        try {
            const WorkCancelScope scope(ctx.cancelled);
            book = std::make_shared<const OutputFile>(render(copy, OutputFormat::epub, options, known));
            tally = tallyImages(copy, notFetched, *book);
            logTally(ctx, *tally);
            for (const std::string& line : tally->leftOut) ctx.log("Warning: " + line);
        } catch (const WorkCancelled&) {
            return cancelled();
        } catch (const std::exception& e) {
            book.reset();
            ctx.log(std::string("Images: the book could not be made to count them: ") + e.what());
        }
        if (ctx.cancelled()) return cancelled();
        const BookKey key{revision, known.size(), OutputFormat::epub, options};
        ctx.post([id = copy.id, fetched = std::move(known), tally = std::move(tally),
                  notFetched = std::move(notFetched), key, heldAtStart, book = std::move(book)](App& app) mutable {
            if (!app.article || app.article->id != id) return;
            // The book was made from the map the job started from and the pictures it fetched: it
            // is the map's after the merge only when nothing else changed the map meanwhile.
            const bool mapAsStarted = app.articleRevision == key.articleRevision && app.images.size() == heldAtStart;
            adoptImages(app, fetched, std::move(tally), std::move(notFetched), true);
            keepBook(app, key, mapAsStarted ? std::move(book) : nullptr);
        });
    });
}

}  // namespace qb::app
