#include "app/core/article/image_job.h"

#include "app/core/app.h"
#include "extract/image_fetch.h"

namespace qb::app {

namespace {

// How many of the article's image entries the map already holds.
std::size_t countKnown(const Article& article, const std::map<std::string, std::string>& images) {
    std::size_t n = 0;
    for (const ArticleImage& image : article.images) n += images.count(image.src);
    return n;
}

}  // namespace

bool hasEveryImage(const Article& article, const std::map<std::string, std::string>& images) {
    for (const ArticleImage& image : article.images) {
        if (!image.src.empty() && images.count(image.src) == 0) return false;
    }
    return true;
}

void addMissingImages(const Article& article, std::map<std::string, std::string>& images,
                      const extract::CancelTest* cancel) {
    Article missing;  // only the image list matters to the fetch
    for (const ArticleImage& image : article.images) {
        if (!image.src.empty() && images.count(image.src) == 0) missing.images.push_back(image);
    }
    if (missing.images.empty()) return;
    std::map<std::string, std::string> fetched = extract::fetchImages(missing, cancel);
    images.merge(fetched);
}

void jobImages(App& app) {
    if (!app.article) return;
    const Article copy = *app.article;
    std::map<std::string, std::string> known = app.images;
    const std::string name = "Fetch " + std::to_string(copy.images.size()) + " images";
    app.startJob(JobKind::Images, name, [copy, known = std::move(known)](JobCtx& ctx) mutable {
        const std::size_t before = known.size();
        const std::size_t held = countKnown(copy, known);
        addMissingImages(copy, known, &ctx.cancelled);
        const std::size_t loaded = held + (known.size() - before);
        ctx.log("Images: " + std::to_string(loaded) + " of " + std::to_string(copy.images.size()) + " loaded.");
        if (ctx.cancelled()) return;
        ctx.post([id = copy.id, fetched = std::move(known)](App& app) mutable {
            if (!app.article || app.article->id != id) return;
            // Images already in the map (stored ones) win over fetched copies.
            app.images.merge(fetched);
            app.imagesReady = true;
        });
    });
}

}  // namespace qb::app
