#include "app/core/article/image_job.h"

#include <exception>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/render_output.h"

namespace qb::app {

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
    const std::string name = (hasEveryImage(copy, known) ? "Count " : "Fetch ") + std::to_string(copy.images.size()) +
                             " images";
    app.startJob(JobKind::Images, name, [copy, known = std::move(known), options](JobCtx& ctx) mutable {
        std::vector<LeftOutImage> notFetched = addMissingImages(copy, known, &ctx.cancelled);
        if (ctx.cancelled()) return;
        // The book these pictures make tells which of them it holds, as the command line's does.
        std::optional<ImageTally> tally;
        try {
            tally = tallyImages(copy, notFetched, renderOutput(copy, OutputFormat::epub, options, known));
            ctx.log("Images: " + std::to_string(tally->held) + " of " + std::to_string(tally->listed) + " loaded.");
            for (const std::string& line : tally->leftOut) ctx.log("Warning: " + line);
        } catch (const std::exception& e) {
            ctx.log(std::string("Images: the book could not be made to count them: ") + e.what());
        }
        if (ctx.cancelled()) return;
        ctx.post([id = copy.id, fetched = std::move(known), tally = std::move(tally),
                  notFetched = std::move(notFetched)](App& app) mutable {
            if (!app.article || app.article->id != id) return;
            // Images already in the map (stored ones) win over fetched copies.
            app.images.merge(fetched);
            app.imagesReady = true;
            app.imageTally = std::move(tally);
            app.imagesNotFetched = std::move(notFetched);
        });
    });
}

}  // namespace qb::app
