/*
 * Fetches the images of the current article on a job, working from a copy of the article, and
 * installs them in a closure on the user-interface thread unless the job was cancelled.
 */
#include "app/core/image_job.h"

#include "app/core/app.h"
#include "extract/image_fetch.h"

namespace qb::app {

void jobImages(App& app) {
    if (!app.article) return;
    const Article copy = *app.article;
    const std::string name = "Fetch " + std::to_string(copy.images.size()) + " images";
    app.startJob(JobKind::Images, name, [copy](JobCtx& ctx) {
        auto fetched = extract::fetchImages(copy, &ctx.cancelled);
        ctx.log("Images: " + std::to_string(fetched.size()) + " of " + std::to_string(copy.images.size()) + " loaded.");
        if (ctx.cancelled()) return;
        ctx.post([id = copy.id, fetched = std::move(fetched)](App& app) mutable {
            // The current article may have changed during the download; its images must not be
            // replaced by these.
            if (!app.article || app.article->id != id) return;
            app.images = std::move(fetched);
            app.imagesReady = true;
        });
    });
}

}  // namespace qb::app
