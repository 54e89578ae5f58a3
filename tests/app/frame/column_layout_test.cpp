// Widths of the main window's columns and of dragged splitters.
#include <gtest/gtest.h>

#include "app/frame/column_layout.h"

using namespace qb::app;

namespace {

struct Case {
    const char* what;
    float available, leftWidth, rightWidth;
    bool leftCollapsed, rightCollapsed;
    float left, centre, right;
    float rightContent = 0;  // what the right column's content needs
};

TEST(ColumnLayout, WidthsForTheAvailableRoom) {
    const Case cases[] = {
        // 1000 px, defaults: W 988, room 668; automatic right gives way to 288, left keeps 380.
        {"narrow, automatic right", 1000, 380, 0, false, false, 380, 320, 288},
        {"wide, automatic right", 1440, 380, 0, false, false, 380, 1428 - 680, 300},
        {"automatic right exactly fits", 1012, 380, 0, false, false, 380, 320, 300},
        {"automatic right one pixel short", 1011, 380, 0, false, false, 380, 320, 299},
        {"stored right shrinks first", 1000, 380, 500, false, false, 380, 320, 288},
        {"stored right fits", 1500, 380, 500, false, false, 380, 1488 - 880, 500},
        {"both at their minimum, preview shrinks", 700, 380, 500, false, false, 220, 688 - 440, 220},
        {"preview down to nothing", 300, 380, 0, false, false, 220, 0, 220},
        {"source collapsed", 1000, 380, 0, true, false, 24, 988 - 324, 300},
        {"right collapsed", 1000, 380, 0, false, true, 380, 988 - 404, 24},
        {"collapsed source never grows back", 500, 380, 0, true, false, 24, 488 - 244, 220},
        {"both collapsed", 800, 380, 600, true, true, 24, 788 - 48, 24},
        {"wide left pushes right to its minimum, then shrinks", 1000, 600, 0, false, false, 448, 320, 220},
        // Content wider than 300: the automatic right width holds it, and gives way as before.
        {"automatic right as wide as its content", 1440, 380, 0, false, false, 380, 1428 - 730, 350, 350},
        {"content narrower than the default", 1440, 380, 0, false, false, 380, 1428 - 680, 300, 250},
        {"automatic right holds its content exactly", 1062, 380, 0, false, false, 380, 320, 350, 350},
        {"automatic right one pixel short of its content", 1061, 380, 0, false, false, 380, 320, 349, 350},
        {"a stored right width stays", 1440, 380, 260, false, false, 380, 1428 - 640, 260, 350},
        {"collapsed right stays collapsed", 1440, 380, 0, false, true, 380, 1428 - 404, 24, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ColumnWidths w = columnWidths(c.available, c.leftWidth, c.rightWidth, c.leftCollapsed, c.rightCollapsed, c.rightContent);
        EXPECT_FLOAT_EQ(w.left, c.left);
        EXPECT_FLOAT_EQ(w.centre, c.centre);
        EXPECT_FLOAT_EQ(w.right, c.right);
    }
}

TEST(ColumnLayout, DraggedSplittersStayWithinTheirLimits) {
    // Window of 1200 px starting at x 10; the other column is 300 wide.
    // Left: at most 1200 - 332 - 300 = 568, at least 220.
    EXPECT_FLOAT_EQ(draggedLeftWidth(1200, 10, 413, 300), 400);   // 413 - 10 - 3
    EXPECT_FLOAT_EQ(draggedLeftWidth(1200, 10, 581, 300), 568);   // exactly the maximum
    EXPECT_FLOAT_EQ(draggedLeftWidth(1200, 10, 582, 300), 568);   // one past it
    EXPECT_FLOAT_EQ(draggedLeftWidth(1200, 10, 233, 300), 220);   // exactly the minimum
    EXPECT_FLOAT_EQ(draggedLeftWidth(1200, 10, 232, 300), 220);   // one below it
    EXPECT_FLOAT_EQ(draggedLeftWidth(1200, 10, -50, 300), 220);
    // Right: measured from the right edge at 1210.
    EXPECT_FLOAT_EQ(draggedRightWidth(1200, 10, 907, 300), 300);  // 1210 - 907 - 3
    EXPECT_FLOAT_EQ(draggedRightWidth(1200, 10, 639, 300), 568);
    EXPECT_FLOAT_EQ(draggedRightWidth(1200, 10, 638, 300), 568);
    EXPECT_FLOAT_EQ(draggedRightWidth(1200, 10, 5000, 300), 220);
    // Not even room for the minimum: the minimum wins.
    EXPECT_FLOAT_EQ(draggedLeftWidth(600, 0, 400, 300), 220);
}

}  // namespace
