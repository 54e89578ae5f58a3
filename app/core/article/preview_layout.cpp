/*
 * Computes what the preview and the status bar show, without drawing it. layoutPreview keeps block
 * heights in a cache that the caller owns, and takes the text measuring as a function. The column
 * and frame functions are plain arithmetic on the available size. The last three functions read
 * the app's jobs and image tally to word the statistics and the image count.
 */
#include "app/core/article/preview_layout.h"

#include <algorithm>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "core/text_characters.h"
#include "output/reading_estimate.h"

namespace qb::app {

float headingScale(std::int32_t level) {
    switch (level) {
        case 1: return 1.6f;
        case 2: return 1.4f;
        case 3: return 1.2f;
        case 4:
        case 5:
        case 6: return 1.08f;
        default: return 1.0f;
    }
}

std::string previewByline(const Article& article) {
    std::string byline = article.author;
    auto add = [&byline](const std::string& part) {
        if (part.empty()) return;
        if (!byline.empty()) byline += " - ";
        byline += part;
    };
    add(article.siteName);
    add(firstCharacters(article.publishedAt, 10));
    return byline;
}

bool layoutPreview(PreviewLayoutCache& cache, const Article& article, const std::vector<PreviewBlock>& blocks,
                   std::int32_t revision, float width, float fontSize, float lineHeight, const MeasureText& measure) {
    // The floats are compared exactly because the cache stores the very values of the last
    // measuring. A fresh cache holds a width and font size of -1, so its first real call measures.
    if (cache.revision == revision && cache.width == width && cache.fontSize == fontSize &&
        cache.heights.size() == blocks.size())
        return false;
    cache.revision = revision;
    cache.width = width;
    cache.fontSize = fontSize;
    cache.heights.clear();
    cache.heights.reserve(blocks.size());
    for (const PreviewBlock& block : blocks) {
        if (block.text.empty()) {
            cache.heights.push_back(lineHeight * 0.5f);
        } else {
            // A heading is measured at its enlarged size: level 2 at a body size of 20 is measured
            // at 28.
            cache.heights.push_back(measure(block.text, fontSize * headingScale(block.level), width));
        }
    }
    cache.byline = previewByline(article);
    return true;
}

ReadingColumn readingColumn(float available, float columnWidth) {
    if (available > columnWidth) return ReadingColumn{(available - columnWidth) / 2.0f, columnWidth};
    return ReadingColumn{0.0f, available};
}

DeviceFrame deviceFrame(float availableW, float availableH, bool fit) {
    DeviceFrame f;
    // The smaller ratio wins so that the whole page fits. In 508 by 428 the height gives 400 / 800
    // = 0.5 and the width 480 / 480 = 1, so the page is 240 by 400 and the bezel 268 by 428. The
    // floor of 0.2 keeps the scale positive when the space is smaller than the margins.
    f.scale = fit ? std::max(0.2f, std::min((availableH - 28.0f) / 800.0f, (availableW - 28.0f) / 480.0f)) : 1.0f;
    f.pageW = 480.0f * f.scale;
    f.pageH = 800.0f * f.scale;
    f.bezelW = f.pageW + 28.0f;
    f.bezelH = f.pageH + 28.0f;
    // A bezel larger than the space, as at full scale in a small window, starts at 0 and not at a
    // negative offset.
    f.bezelX = std::max(0.0f, (availableW - f.bezelW) / 2.0f);
    f.bezelY = std::max(0.0f, (availableH - f.bezelH) / 2.0f);
    return f;
}

float devicePageFontSize(std::int32_t fontSizePercent, float scale, float interfaceScale) {
    // 100 percent at page scale 0.5 and interface scale 2 gives 100 * 20 * 0.5 / 100 / 2 = 5. The
    // floor of 0.1 prevents a division by zero.
    return static_cast<float>(fontSizePercent) * 20.0f * scale / 100.0f / std::max(0.1f, interfaceScale);
}

std::string previewStatsLine(const Article& article, const StyleSettings& style, std::size_t loadedImages,
                             bool imagesReady, bool imagesLoading) {
    const output::ReadingEstimate estimate = output::readingEstimate(article, style);
    std::string images = std::to_string(article.images.size()) + " img";
    // A finished count wins over a running job: 12 entries with 9 loaded read "12 img (9 loaded)".
    // An article without images stays at "0 img" once counted.
    if (!article.images.empty() && imagesReady) {
        images += " (" + std::to_string(loadedImages) + " loaded)";
    } else if (!imagesReady && imagesLoading) {
        images += " (loading)";
    }
    return std::to_string(estimate.minutes) + " min read - ~" + countOf(estimate.pages, "page", "pages") + " - " +
           countOf(article.wordCount, "word", "words") + " - " + images + " - " +
           countOf(static_cast<std::int64_t>(article.toc.size()), "heading", "headings");
}

// Text and keys are static, so the returned reference stays valid but its content changes with the
// next rebuild. Nothing guards them, so calls must not overlap across threads.
const std::string& previewStatsText(const App& app) {
    static std::string text;
    static std::int32_t keyRevision = -1;
    static std::int32_t keySettings = -1;
    static std::int32_t keyLoaded = -1;
    static std::int32_t keyState = -1;
    static const App* keyApp = nullptr;
    if (!app.article) return text;
    const bool loading = app.isJobRunning(JobKind::Images);
    const bool counted = app.imageTally.has_value();
    const std::int32_t loaded = counted ? app.imageTally->held : 0;
    // Packs both flags into 0 to 3. The count alone is not enough, as it is 0 both before a tally
    // and for a book that holds no pictures.
    const std::int32_t state = (loading ? 2 : 0) + (counted ? 1 : 0);
    if (keyApp != &app || keyRevision != app.articleRevision || keySettings != app.settingsRevision ||
        keyLoaded != loaded || keyState != state) {
        keyApp = &app;
        keyRevision = app.articleRevision;
        keySettings = app.settingsRevision;
        keyLoaded = loaded;
        keyState = state;
        text = previewStatsLine(*app.article, app.settings.style, static_cast<std::size_t>(loaded), counted, loading);
    }
    return text;
}

bool fetchingImages(const App& app) {
    if (app.isJobRunning(JobKind::Images)) return true;
    // Another kind of job counts only when its id is the one noted as fetching the images and it
    // is not done yet.
    return std::any_of(app.jobs.begin(), app.jobs.end(), [&app](const std::shared_ptr<JobCtl>& job) {
        return job->id == app.imagesFetchJob && !job->done.load();
    });
}

std::string imageStatusText(const App& app) {
    if (!app.article || app.article->images.empty()) return {};
    std::int32_t shown = 0;
    // The order matters: during a noted fetch the pictures that have arrived are shown even if a
    // tally exists. Without such a fetch the tally goes first, and an images job shows its
    // arrivals only while there is no tally.
    if (app.imagesFetchJob != 0 && fetchingImages(app)) shown = app.imagesArrived;
    else if (app.imageTally) shown = app.imageTally->held;
    else if (app.isJobRunning(JobKind::Images)) shown = app.imagesArrived;
    return "img " + std::to_string(shown) + "/" + std::to_string(app.article->images.size());
}

}  // namespace qb::app
