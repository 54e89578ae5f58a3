#pragma once
// The preview's layout rules without the drawing: block heights per view, the reading column,
// the device frame, which blocks a frame draws, and the statistics line.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/status_records.h"
#include "core/article.h"
#include "core/settings.h"

namespace qb::app {

class App;

// The layout memory of one view: heights measured for one article revision, wrap width and
// body size, with a font of so many glyphs.
struct PreviewLayoutCache {
    std::int32_t revision = -1;
    float width = -1.0f;
    float fontSize = -1.0f;
    std::int32_t glyphs = -1;
    std::vector<float> heights;
    std::string byline;
};

// Wrapped height of a text at a font size and wrap width.
using MeasureText = std::function<float(const std::string& text, float fontSize, float wrapWidth)>;

// The size of a block's text relative to the body: 1.6, 1.4, 1.2 for headings 1 to 3, 1.08 for
// 4 to 6, 1 for paragraphs.
float headingScale(std::int32_t level);

// Author, site name and the date's first ten characters, joined by " - "; empty without them.
std::string previewByline(const Article& article);

// Measures every block again, and makes the byline, when the revision, width or font size
// differs from the cache's or the block count changed; a blank block is half a line. True when
// it measured.
bool layoutPreview(PreviewLayoutCache& cache, const Article& article, const std::vector<PreviewBlock>& blocks,
                   std::int32_t revision, float width, float fontSize, float lineHeight, const MeasureText& measure);

// The reading column in an available width: 92 "M" widths, centred, when there is room.
struct ReadingColumn {
    float indent = 0.0f;
    float width = 0.0f;
};
ReadingColumn readingColumn(float available, float columnWidth);

// The device frame in the available size: the page scale, the page's size and the bezel's
// offset from the frame's corner and its size (a 14 px margin around the 480x800 page).
struct DeviceFrame {
    float scale = 1.0f;
    float pageW = 480.0f;
    float pageH = 800.0f;
    float bezelX = 0.0f;
    float bezelY = 0.0f;
    float bezelW = 508.0f;
    float bezelH = 828.0f;
};
DeviceFrame deviceFrame(float availableW, float availableH, bool fit);

// The page's body size for ImGui: the style's share of 20 px at the page scale, divided by the
// interface's own font scale so the page keeps the reader's proportions.
float devicePageFontSize(std::int32_t fontSizePercent, float scale, float interfaceScale);

// One frame's walk over the blocks from screen y: draw(i, y) for each block with text that
// meets [top, bottom]; each run of blocks between them becomes one gap(height) in their place,
// the spacing between them included.
template <class Gap, class Draw>
void walkVisibleBlocks(const std::vector<PreviewBlock>& blocks, const std::vector<float>& heights, float y, float top,
                       float bottom, float spacing, Gap&& gap, Draw&& draw) {
    float pendingSum = 0.0f;
    int pendingCount = 0;
    auto flush = [&] {
        if (pendingCount > 0) gap(pendingSum + static_cast<float>(pendingCount - 1) * spacing);
        pendingSum = 0.0f;
        pendingCount = 0;
    };
    const std::size_t n = blocks.size() < heights.size() ? blocks.size() : heights.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float h = heights[i];
        if (!blocks[i].text.empty() && y + h >= top && y <= bottom) {
            flush();
            draw(i, y);
        } else {
            pendingSum += h;
            ++pendingCount;
        }
        y += h + spacing;
    }
    flush();
}

// "%d min read - ~%d pages - %d words - %s - %d headings" of the article; the image part
// tells how many were loaded once they are ready, or that they are loading.
std::string previewStatsLine(const Article& article, const StyleSettings& style, std::size_t loadedImages,
                             bool imagesReady, bool imagesLoading);

// The statistics line of the current article, made again only when the article revision,
// the settings revision, the loaded image count or the image state changed. Loaded images are
// those the images job counted in the article's book.
const std::string& previewStatsText(const App& app);

// True while a job fetches the current article's pictures: the images job, or an export or a
// send that fetches those it still lacks.
bool fetchingImages(const App& app);

// The status bar's "img N/M": of the article's M image entries, while a job fetches them the N
// at hand so far; else the N its book holds once a job counted them; else 0.
// Empty without a current article with images.
std::string imageStatusText(const App& app);

}  // namespace qb::app
