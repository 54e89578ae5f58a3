/*
 * Shares out the window's width among three columns and limits splitter drags by the same
 * minimums, without keeping any state.
 */
#include "app/frame/column_layout.h"

#include <algorithm>

namespace qb::app {

// With 1000 available, left 380 and right automatic, w is 988 and room 668: the right column gets
// 288 and the centre 320.
ColumnWidths columnWidths(float available, float leftWidth, float rightWidth, bool leftCollapsed, bool rightCollapsed,
                          float rightContent) {
    const float w = available - 2 * kSplitterWidth;
    const float room = w - kMinPreviewWidth;  // for the side columns
    ColumnWidths c;
    c.left = leftCollapsed ? kCollapsedWidth : leftWidth;
    if (rightCollapsed) {
        c.right = kCollapsedWidth;
    } else if (rightWidth > 0) {
        c.right = rightWidth + c.left > room ? std::max(kMinSideWidth, room - c.left) : rightWidth;
    } else {
        const float automatic = std::max(kDefaultRightWidth, rightContent);
        c.right = automatic + c.left <= room ? automatic : std::max(kMinSideWidth, room - c.left);
    }
    // Reached when the right column is at its minimum or collapsed: at 900 available, room is 568,
    // right 220, and left drops from 380 to 348.
    if (c.left + c.right > room && !leftCollapsed) c.left = std::max(kMinSideWidth, room - c.right);
    c.centre = std::max(0.0f, w - c.left - c.right);
    return c;
}

namespace {
// The other side column, both splitters and the preview's minimum stay visible.
constexpr float kKeptByOthers = 2 * kSplitterWidth + kMinPreviewWidth;
}  // namespace

// The mouse holds the splitter's middle, hence the half width. The minimum wins over the cap in a
// narrow window.
float draggedLeftWidth(float available, float originX, float mouseX, float rightWidth) {
    return std::min(std::max(kMinSideWidth, available - kKeptByOthers - rightWidth),
                    std::max(kMinSideWidth, mouseX - originX - kSplitterWidth / 2));
}

float draggedRightWidth(float available, float originX, float mouseX, float leftWidth) {
    return std::min(std::max(kMinSideWidth, available - kKeptByOthers - leftWidth),
                    std::max(kMinSideWidth, originX + available - mouseX - kSplitterWidth / 2));
}

}  // namespace qb::app
