#pragma once
// The widths of the main window's three columns and of a dragged splitter, in pixels.

namespace qb::app {

inline constexpr float kSplitterWidth = 6;
inline constexpr float kCollapsedWidth = 24;
inline constexpr float kMinSideWidth = 220;
inline constexpr float kMinPreviewWidth = 320;
inline constexpr float kDefaultLeftWidth = 380;
inline constexpr float kDefaultRightWidth = 300;  // the automatic right width when it fits and its content needs no more

struct ColumnWidths {
    float left = 0;
    float centre = 0;
    float right = 0;
};

// This frame's widths for an available width: the preview keeps 320 pixels while the side
// columns shrink (the right one first, neither open one below 220), then the preview
// shrinks down to nothing. rightWidth 0 means automatic: 300, or rightContent (the width the
// right column's content needs) when that is more.
ColumnWidths columnWidths(float available, float leftWidth, float rightWidth, bool leftCollapsed, bool rightCollapsed,
                          float rightContent = 0);

// The width a dragged splitter stores: at least 220, and no more than leaves the preview
// 320 pixels beside the other column's width of this frame.
float draggedLeftWidth(float available, float originX, float mouseX, float rightWidth);
float draggedRightWidth(float available, float originX, float mouseX, float leftWidth);

}  // namespace qb::app
