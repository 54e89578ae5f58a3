#pragma once
// The preview column and its text drawing, which the pack view uses too.
#include <imgui.h>

#include <cstdint>
#include <vector>

#include "app/core/article/preview_layout.h"
#include "core/article.h"

namespace qb::app {

class App;

// The preview column, drawn inside its child window.
void drawPreview(App& app);

// Title, byline and the blocks at the cursor; only the blocks inside the window are drawn.
// A null ink colour draws the body in the text colour and the byline in the dim colour.
void drawPreviewText(const Article& article, const std::vector<PreviewBlock>& blocks, std::int32_t revision,
                     PreviewLayoutCache& cache, float fontSize, const ImVec4& titleColour, const ImVec4* inkColour,
                     bool readingColumnOn);

// drawPreviewText with the pack view's cache, the accent title and the reading column.
void drawPreviewTextColumn(const Article& article, const std::vector<PreviewBlock>& blocks, std::int32_t revision,
                           float fontSize);

// The layout caches of the text view and the device page, for checks of when they are rebuilt.
PreviewLayoutCache& textViewCache();
PreviewLayoutCache& devicePageCache();

}  // namespace qb::app
